// LogManager: raw access, writing, listing and deleting day files.
#include "quor/managers/log_manager.hpp"

#include <algorithm>

#include "quor/utils/strings.hpp"
#include "quor/utils/time_text.hpp"

namespace quor {
namespace {

// The date a log file is named after, or nothing for a foreign file.
std::optional<CivilDate> date_of_log_file(const Storage::Path& path) {
  if (!path.has_filename()) return std::nullopt;
  // The stem taken from the text: path::stem() splits the whole path, a
  // cost paid per file of the history.
  std::string_view stem = path.native();
  stem.remove_prefix(stem.rfind('/') + 1);
  if (size_t dot = stem.rfind('.'); dot != std::string_view::npos && dot > 0) {
    stem.remove_suffix(stem.size() - dot);
  }
  if (!is_valid_utf8(stem)) return std::nullopt;
  auto date = parse_civil_date(stem);
  if (!date) return std::nullopt;
  return *date;
}

}  // namespace

Result<std::string> LogManager::read_log_raw(CivilDate date) const {
  return with_context(storage_->read_string(log_file_path(date)),
                      format("Failed to read log file for {}", date.to_string()));
}

Status LogManager::write_log_raw(CivilDate date, std::string_view text) const {
  return with_context(storage_->write_string(log_file_path(date), text),
                      format("Failed to write log for {}", date.to_string()));
}

Status LogManager::write_log(const Log& log, const TrackerMap& trackers) const {
  std::string text = QUOR_TRY(log.to_log_file(trackers));
  return write_log_raw(log.date(), text);
}

Result<std::vector<CivilDate>> LogManager::list_logs() const {
  auto paths = QUOR_TRY(with_context(storage_->list_files(storage_->log_dir(), "*.toml"),
                                     "Failed to list log files"));
  std::vector<CivilDate> dates;
  dates.reserve(paths.size());
  for (const auto& path : paths) {
    if (auto date = date_of_log_file(path)) dates.push_back(*date);
  }
  std::sort(dates.begin(), dates.end());
  return dates;
}

Status LogManager::delete_log(CivilDate date) const {
  auto path = log_file_path(date);
  if (!storage_->exists(path)) return fail(format("Log for {} does not exist", date.to_string()));
  return with_context(storage_->delete_file(path),
                      format("Failed to delete log for {}", date.to_string()));
}

Result<std::vector<Log>> LogManager::get_logs(const std::vector<CivilDate>& dates) const {
  std::vector<Log> logs;
  logs.reserve(dates.size());
  for (CivilDate date : dates) logs.push_back(QUOR_TRY(get_log(date)));
  return logs;
}

Result<std::vector<Log>> LogManager::list_logs_recent(size_t n) const {
  auto dates = QUOR_TRY(list_logs());
  if (dates.size() > n) dates.erase(dates.begin(), dates.end() - static_cast<ptrdiff_t>(n));
  return get_logs(dates);
}

}  // namespace quor
