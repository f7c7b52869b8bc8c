// The only component that reads and writes day logs: maps dates to log
// files, and implements starting and stopping sessions, the midnight
// carry-over of a running session, and the bulk operations across all logs.
//
// Holds its storage, the zone of logs that do not exist yet, and a weak
// reference to its workspace (for now, today and the plan manager). Caches
// nothing: every operation reads what it needs afresh. Every change holds the
// storage's update lock from its read to its write, so two writers of one day
// (threads, or processes where the storage locks across them) each see the
// other's change; reads take no lock. A copy is a second handle on the same
// ledger and workspace.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quor/models/log.hpp"
#include "quor/storage/storage.hpp"
#include "quor/utils/civil_date.hpp"
#include "quor/utils/error.hpp"
#include "quor/workspace/workspace_ref.hpp"

namespace quor {

// What `start_session` records: the new session's fields.
struct SessionStart {
  std::optional<std::string> title{};
  std::optional<std::string> role{};
  std::optional<std::string> impact{};
  std::optional<std::string> mode{};
  std::optional<std::string> subject{};
  std::vector<std::string> trackers{};
  ZonedInstant start{};
  std::optional<std::string> note{};
  // Records trackers the day's plans do not offer (a forced start) instead
  // of refusing them.
  bool allow_unplanned_trackers = false;
};

// Per field value: how many sessions use it, and the dates of their logs.
struct FieldUsageStats {
  std::unordered_map<std::string, uint64_t> counts;
  std::unordered_map<std::string, std::set<CivilDate>> dates;
};

struct ReplaceCounts {
  uint64_t logs_updated = 0;
  uint64_t sessions_updated = 0;
};

class LogManager {
 public:
  LogManager(std::shared_ptr<Storage> storage, WorkspaceRef workspace, const TimeZone* zone)
      : storage_(std::move(storage)), workspace_(std::move(workspace)), zone_(zone) {}

  // The zone of logs that do not exist yet and of the carry-over's day
  // boundaries, fixed when the manager was made.
  const TimeZone* timezone() const { return zone_; }

  Storage::Path log_file_path(CivilDate date) const { return storage_->log_file_path(date); }
  bool log_exists(CivilDate date) const { return storage_->exists(log_file_path(date)); }

  // The stored text of the date's log file, with context "Failed to read log
  // file for {}".
  Result<std::string> read_log_raw(CivilDate date) const;
  // The date's existing file, read and parsed as get_log reads it; a file
  // holding another date fails with "logs/{}.toml holds the date {}".
  Result<Log> load_log_file(CivilDate date) const;
  // Stores `text` unchecked, but never for a date outside the supported
  // years (check_supported_date's error: nothing could read it back);
  // context "Failed to write log for {}".
  Status write_log_raw(CivilDate date, std::string_view text) const;

  // The date's log. A missing file gives an empty log in the manager's zone
  // and writes nothing, except on the first access to today's log: a session
  // left running in yesterday's log is then ended at 24:00 there and
  // continued from that instant (00:00, or the end of a gap that skips
  // midnight) in a new file for today. Errors: "Failed to read log file for
  // {}", "Failed to parse log file for {}", and for the carry-over
  // yesterday's read or parse error unchanged, the plan manager's errors,
  // "Failed to create end of day timestamp".
  Result<Log> get_log(CivilDate date) const;
  // Replaces the file of `log.date()` with the log's text, tracker names
  // from `trackers`; context "Failed to write log for {}". A log the file
  // cannot hold (a time off its date, a date outside the supported years) is
  // refused before anything is written, and so is a log whose reading
  // dropped values (dropped_value_error) and a log read from the ledger
  // whose file changed since ("Log for {} changed since it was read").
  Status write_log(const Log& log, const TrackerMap& trackers) const;
  // write_log for several days (each with its tracker map) under one hold of
  // the update lock, stored with one write_strings: every log is checked
  // before any file is written, so a refusal writes nothing; a file-system
  // ledger stores them with one flush (write_files_atomically). Context
  // "Failed to write logs".
  Status write_logs(const std::vector<Log>& logs, const std::vector<TrackerMap>& trackers) const;

  // The values the lenient reading of the date's file leaves out; read and
  // parse errors as get_log's. A missing file drops nothing.
  Result<std::vector<DroppedValue>> dropped_values(CivilDate date) const;
  // The file of `date` relative to the ledger ("logs/2025-03-04.toml").
  std::string ledger_relative_log_path(CivilDate date) const;

  // The dates of the files "YYYY-MM-DD.toml" in the log directory,
  // ascending; other files are skipped. Context "Failed to list log files".
  Result<std::vector<CivilDate>> list_logs() const;
  // "Log for {} does not exist", or the storage's error with context
  // "Failed to delete log for {}".
  Status delete_log(CivilDate date) const;

  // The logs of `dates`, loaded with get_log in that order; the first
  // failure ends the load.
  Result<std::vector<Log>> get_logs(const std::vector<CivilDate>& dates) const;
  // As get_logs, reading and parsing the files on all cores when the storage
  // allows reads from several threads.
  Result<std::vector<Log>> get_logs_parallel(const std::vector<CivilDate>& dates) const;
  // The stored logs whose dates fall in [first, last] (an absent bound is
  // open), oldest first. Only days that have a file are read and none is
  // carried over, so a report never writes. A short bounded range opens
  // exactly its days' files, so its cost does not grow with the ledger's
  // history; a long or open one lists the directory.
  Result<std::vector<Log>> get_logs_between(std::optional<CivilDate> first,
                                            std::optional<CivilDate> last) const;
  // The stored logs of [first, last] that hold a session without an end,
  // oldest first, none carried over. Made for looking back over recent days
  // for sessions left open: a day whose text has as many "end" keys as
  // "start" keys is not parsed, and a day whose file does not read or parse
  // is passed over (`get_log` reports it when that day is asked for).
  Result<std::vector<Log>> get_unclosed_logs(CivilDate first, CivilDate last) const;
  // The logs of the last `n` dates of list_logs, oldest first.
  Result<std::vector<Log>> list_logs_recent(size_t n) const;

  // Starts a session on the date of `start.start` (in its own zone), after
  // checking, in this order: start not after now, not before the previous
  // session's end or the running session's start, and every tracker in the
  // day's tracker map (unless allow_unplanned_trackers). A running session
  // is stopped at the new start. Writes
  // nothing on failure (beyond get_log's own carry-over).
  Status start_session(const SessionStart& start) const;
  // Stops today's running session at now; "No active session to stop".
  Status stop_current_session() const;

  // Counts the values of "role", "impact", "mode", "subject" or "tracker"
  // over all logs; any other field fails with "Unsupported field: {}" once a
  // session is examined.
  Result<FieldUsageStats> get_field_usage_stats(std::string_view field) const;
  // Replaces the exact value `old_value` of "role", "impact", "mode" or
  // "subject" by `new_value` in every log, rewriting (with `trackers`) only
  // the logs that changed. Not atomic across logs: an error leaves earlier
  // logs rewritten.
  Result<ReplaceCounts> replace_field_in_all_logs(std::string_view field,
                                                  std::string_view old_value,
                                                  std::string_view new_value,
                                                  const TrackerMap& trackers) const;

 private:
  // The storage's update lock; its failure with context "Failed to write
  // log for {}".
  Result<UpdateLock> lock_day(CivilDate date) const;
  Result<Log> read_and_parse(CivilDate date) const;
  // load_log_file's parse of the date's already-read text.
  Result<Log> parse_log_text(CivilDate date, std::string_view text) const;
  Log absent_log(CivilDate date) const;
  // The stored text hash of a day read without a file.
  static constexpr uint64_t kNoStoredText = 0;
  // "logs/2025-03-04.toml, session 2: role = 7 is not text; fix it with quor
  // edit" for the first value `log` dropped; success when none.
  Status refuse_dropped_values(const Log& log) const;
  // "Log for {} changed since it was read" when the stored file is no longer
  // the text `log` was read from; success for a log not read from the ledger.
  Status refuse_changed_since_read(const Log& log) const;
  Status store_files(const std::vector<std::pair<Storage::Path, std::string>>& files) const;
  // write_log without the check against the stored file, for changes that
  // read the day under the lock they write it with.
  Status store_log(const Log& log, const TrackerMap& trackers) const;
  Result<Log> carry_over_into(CivilDate today) const;
  Status materialize_continuation(const Log& previous, CivilDate yesterday, CivilDate today) const;

  std::shared_ptr<Storage> storage_;
  WorkspaceRef workspace_;
  const TimeZone* zone_;
};

}  // namespace quor
