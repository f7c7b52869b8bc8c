/*
 * Reads long_session_hours from the config file, falling back to 12 hours without a warning when
 * the file is unreadable, lacks the key, does not parse or has no such setting, and with a warning
 * only when the setting is there but is not a positive number.
 */
#include "hours_setting.hpp"

#include "quor/front/texts.hpp"
#include "quor/utils/toml_table.hpp"

namespace quor::front {

namespace {

constexpr double kDefaultHours = 12.0;
constexpr std::string_view kHoursKey = "long_session_hours";

}  // namespace

HoursSetting long_session_hours(const Workspace& ws) {
  auto text = ws.storage()->read_string(ws.storage()->config_file());
  // The plain text search skips TOML parsing for configs that do not mention the key at all.
  if (!text || text->find(kHoursKey) == std::string::npos) return {kDefaultHours, std::nullopt};
  auto table = read_toml_table(*text);
  if (!table) return {kDefaultHours, std::nullopt};
  std::optional<TomlTable::Setting> setting = table->setting(kHoursKey);
  if (!setting) return {kDefaultHours, std::nullopt};
  // Zero, negatives and values that are not numbers fall through to the warning with the default.
  if (setting->number && *setting->number > 0) return {*setting->number, std::nullopt};
  return {kDefaultHours, bad_setting_warning(kHoursKey, setting->shown, kDefaultHours)};
}

}  // namespace quor::front
