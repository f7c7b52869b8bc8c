// LogManager: raw access, writing, listing and deleting day files.
#include "quor/managers/log_manager.hpp"

#include <algorithm>

#include "quor/storage/file_system_storage.hpp"
#include "quor/utils/strings.hpp"
#include "quor/utils/time_text.hpp"

namespace quor {
namespace {

// The date a log file is named after, or nothing for a foreign file.
std::optional<CivilDate> date_of_log_file(std::string_view name) {
  // Only the last extension is stripped, and only when the dot is not the first character, so a
  // name that begins with a dot is kept whole as its own stem.
  std::string_view stem = name;
  if (size_t dot = stem.rfind('.'); dot != std::string_view::npos && dot > 0) {
    stem.remove_suffix(stem.size() - dot);
  }
  // A name whose bytes are not valid UTF-8 counts as a foreign file and is skipped, never parsed
  // as a date.
  if (!is_valid_utf8(stem)) return std::nullopt;
  auto date = parse_civil_date(stem);
  if (!date) return std::nullopt;
  return *date;
}

}  // namespace

Result<std::string> LogManager::read_log_raw(CivilDate date) const {
  return with_context(storage_->read_string(log_file_path(date)),
                      [&] { return format("Failed to read log file for {}", date.to_string()); });
}

// The lock taken is the storage-wide update lock; the date serves only in the error message.
Result<UpdateLock> LogManager::lock_day(CivilDate date) const {
  return with_context(storage_->lock_for_update(),
                      format("Failed to write log for {}", date.to_string()));
}

// A day outside the supported years would be written but never read back.
Status LogManager::write_log_raw(CivilDate date, std::string_view text) const {
  // The date is checked before the lock is taken, so an unsupported day never waits on another
  // writer.
  QUOR_TRY_STATUS(check_supported_date(date));
  auto lock = QUOR_TRY(lock_day(date));
  return with_context(storage_->write_string(log_file_path(date), text),
                      format("Failed to write log for {}", date.to_string()));
}

std::string LogManager::ledger_relative_log_path(CivilDate date) const {
  Storage::Path path = log_file_path(date);
  // lexically_relative yields an empty path when the log path cannot be expressed from the base
  // directory; the full path is shown then.
  Storage::Path relative = path.lexically_relative(storage_->base_dir());
  return (relative.empty() ? path : relative).string();
}

Status LogManager::refuse_dropped_values(const Log& log) const {
  // Only the first dropped value is described in the error, even when several were dropped.
  if (log.dropped().empty()) return {};
  return fail(ErrorCode::invalid_input,
              format("{}; fix it with quor edit",
                     log.dropped().front().describe(ledger_relative_log_path(log.date()))));
}

Status LogManager::store_log(const Log& log, const TrackerMap& trackers) const {
  // Checked here as well, so no text is serialized for an unsupported day before write_log_raw
  // would refuse it.
  QUOR_TRY_STATUS(check_supported_date(log.date()));
  QUOR_TRY_STATUS(refuse_dropped_values(log));
  std::string text = QUOR_TRY(log.to_log_file(trackers));
  return write_log_raw(log.date(), text);
}

// A log read from the ledger goes back only over the text it was read from:
// written over a newer text it would erase that change.
Status LogManager::write_log(const Log& log, const TrackerMap& trackers) const {
  // The lock is held across the check and the store, so no other writer can change the file
  // between comparing its hash and writing over it.
  auto lock = QUOR_TRY(lock_day(log.date()));
  QUOR_TRY_STATUS(refuse_changed_since_read(log));
  return store_log(log, trackers);
}

Status LogManager::refuse_changed_since_read(const Log& log) const {
  const auto& read_hash = log.stored_text_hash();
  // A log not read from the ledger carries no hash and is written unconditionally.
  if (!read_hash) return {};
  uint64_t now_hash = kNoStoredText;
  // A missing file hashes as kNoStoredText, the mark absent_log sets; an empty day written back
  // therefore fails once another writer has created its file.
  if (log_exists(log.date())) now_hash = Log::stored_hash_of(QUOR_TRY(read_log_raw(log.date())));
  if (now_hash != *read_hash) {
    return fail(ErrorCode::changed_since_read,
                format("Log for {} changed since it was read", log.date().to_string()));
  }
  return {};
}

Status LogManager::write_logs(const std::vector<Log>& logs,
                              const std::vector<TrackerMap>& trackers) const {
  // The sizes are compared before locking, since logs and tracker maps pair up by index.
  if (logs.size() != trackers.size()) {
    return fail(ErrorCode::invalid_input, "Each log needs its tracker map");
  }
  auto lock = QUOR_TRY(with_context(storage_->lock_for_update(), "Failed to write logs"));
  std::vector<std::pair<Storage::Path, std::string>> files;
  files.reserve(logs.size());
  // Every log is checked and serialized before anything is written, so a refused log leaves all
  // files of the batch untouched.
  for (size_t i = 0; i < logs.size(); ++i) {
    const Log& log = logs[i];
    QUOR_TRY_STATUS(refuse_changed_since_read(log));
    QUOR_TRY_STATUS(refuse_dropped_values(log));
    std::string text = QUOR_TRY(log.to_log_file(trackers[i]));
    files.emplace_back(log_file_path(log.date()), std::move(text));
  }
  return with_context(store_files(files), "Failed to write logs");
}

// A ledger on the file system takes the batch with one flush for all files
// (thousands of days, two flushes each, take minutes on a disk); any other
// storage one file after another.
Status LogManager::store_files(
    const std::vector<std::pair<Storage::Path, std::string>>& files) const {
  if (dynamic_cast<FileSystemStorage*>(storage_.get()) != nullptr) {
    return write_files_atomically(files, storage_->base_dir());
  }
  // Stops at the first failure; files written before it stay written.
  for (const auto& [path, text] : files) QUOR_TRY_STATUS(storage_->write_string(path, text));
  return {};
}

Result<std::vector<DroppedValue>> LogManager::dropped_values(CivilDate date) const {
  // A day without a file has nothing dropped and is not parsed.
  if (!log_exists(date)) return std::vector<DroppedValue>{};
  auto text = QUOR_TRY(read_log_raw(date));
  Log log = QUOR_TRY(with_context(Log::from_log_file(text),
                                  format("Failed to parse log file for {}", date.to_string())));
  return log.dropped();
}

Result<std::vector<CivilDate>> LogManager::list_logs() const {
  auto names = QUOR_TRY(with_context(storage_->list_file_names(storage_->log_dir(), "*.toml"),
                                     "Failed to list log files"));
  std::vector<CivilDate> dates;
  dates.reserve(names.size());
  for (const auto& name : names) {
    // Names that do not parse as a date are skipped silently.
    if (auto date = date_of_log_file(name)) dates.push_back(*date);
  }
  // Sorted ascending, since the listing's order is not relied on; list_logs_recent depends on this
  // to keep the newest days.
  std::sort(dates.begin(), dates.end());
  return dates;
}

Status LogManager::delete_log(CivilDate date) const {
  auto path = log_file_path(date);
  auto lock = QUOR_TRY(with_context(storage_->lock_for_update(),
                                    format("Failed to delete log for {}", date.to_string())));
  // Existence is checked under the lock so the not_found answer matches the state the delete would
  // see.
  if (!storage_->exists(path)) {
    return fail(ErrorCode::not_found, format("Log for {} does not exist", date.to_string()));
  }
  return with_context(storage_->delete_file(path),
                      format("Failed to delete log for {}", date.to_string()));
}

Result<std::vector<Log>> LogManager::get_logs(const std::vector<CivilDate>& dates) const {
  std::vector<Log> logs;
  logs.reserve(dates.size());
  // The first date that fails to load aborts the whole result.
  for (CivilDate date : dates) logs.push_back(QUOR_TRY(get_log(date)));
  return logs;
}

Result<std::vector<Log>> LogManager::list_logs_recent(size_t n) const {
  auto dates = QUOR_TRY(list_logs());
  // Keeps the last n dates: with 10 dates and n = 3 the first 7 are erased; n = 0 empties the
  // list.
  if (dates.size() > n) dates.erase(dates.begin(), dates.end() - static_cast<ptrdiff_t>(n));
  return get_logs(dates);
}

}  // namespace quor
