#include "quor/storage/storage.hpp"

#include "quor/models/config.hpp"
#include "quor/utils/strings.hpp"

namespace quor {

Storage::Path Storage::log_file_path(CivilDate date) const {
  return base_dir() / "logs" / (date.to_string() + ".toml");
}

Storage::Path Storage::plan_file_path(CivilDate date) const {
  return base_dir() / "plans" / (date.to_string() + ".json");
}

Storage::Path Storage::timesheet_file_path(std::string_view audience, CivilDate date) const {
  return base_dir() / "timesheets" / format("{}.{}.json", audience, date.to_string());
}

Storage::Path Storage::timesheet_meta_file_path(std::string_view audience, CivilDate date) const {
  return base_dir() / "timesheets" / format("{}.{}.meta.json", audience, date.to_string());
}

Storage::Path Storage::remote_file_path(std::string_view remote_id) const {
  return base_dir() / "remotes" / format("{}.toml", remote_id);
}

Status Storage::init() {
  for (const char* name :
       {"logs", "plans", "timesheets", "remotes", "keys", "plugins", "plugin_state"}) {
    QUOR_TRY_STATUS(create_dir_all(base_dir() / name));
  }
  auto text = Config::with_system_timezone().to_toml();
  if (!text) {
    return fail(std::move(text).error().context(
        format("Failed to serialize default config: {}", text.error().outermost())));
  }
  return write_string(config_file(), *text);
}

}  // namespace quor
