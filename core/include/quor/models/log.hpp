// One calendar day of the user's time: the date, the IANA zone in which the
// day's wall-clock times are read and written, and the timeline of sessions.
//
// A `Log` is a plain value: operations that change it return a new one. The
// text form is the aligned, hand-editable log file (see log_format.hpp for
// its pieces); `from_log_file` reads it back, `to_log_file` writes it.
// Safe to copy between threads; no operation touches shared state except
// `total_recorded_time()`, which reads the clock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quor/models/session.hpp"
#include "quor/utils/civil_date.hpp"
#include "quor/utils/error.hpp"
#include "quor/utils/zoned_instant.hpp"

namespace quor {

// Tracker id to display name; decides the comments beside tracker ids.
using TrackerMap = std::unordered_map<std::string, std::string>;

// Messages of the log operations' failures.
inline constexpr std::string_view kNoTimelineEntries = "No timeline entries to stop";
// Filled with "{wall-clock date-time} in {zone}".
inline constexpr std::string_view kAmbiguousDatetime =
    "Ambiguous datetime during DST transition: {}";

// A value of a log file that reading leaves out (a wrong type, an unknown
// key): the log reads without it, and writing the log back would erase it.
struct DroppedValue {
  size_t session = 0;  // 1-based position in the file's session list; 0: top level
  std::string key;
  std::string value;   // as written in the file
  std::string reason;  // "is not text", "is not a known key" ...

  // "logs/2025-03-04.toml, session 2: role = 7 is not text"; at the top
  // level "logs/2025-03-04.toml: extra = 1 is not a known key". Without a
  // file: "session 2: role = 7 is not text", "extra = 1 is not a known key".
  std::string describe(std::string_view file) const;
};

struct LogSummary {
  int64_t total_minutes = 0;
  std::unordered_map<std::string, int64_t> by_title;
  std::unordered_map<std::string, int64_t> by_tracker;
  std::unordered_map<std::string, int64_t> by_tracker_source;
  // Minutes-weighted mean of the reflection scores; absent without weight.
  std::optional<double> mean_reflection_score;
};

class Log {
 public:
  // `zone` must not be null (InternalFailure otherwise).
  Log(CivilDate date, const TimeZone* zone, std::vector<Session> timeline = {});

  const CivilDate& date() const { return date_; }
  const TimeZone* timezone() const { return zone_; }
  std::string_view timezone_name() const { return zone_->name(); }
  const std::vector<Session>& timeline() const { return timeline_; }

  // What reading the file left out; empty for a log not read from text.
  // Logs derived from this one (append_session, stop_active_session) keep it.
  const std::vector<DroppedValue>& dropped() const;
  // The hash of the stored text the log was read from, when the log manager
  // read it from the ledger; kept by derived logs like dropped().
  const std::optional<uint64_t>& stored_text_hash() const { return stored_text_hash_; }
  Log with_stored_text_hash(uint64_t hash) const&;
  Log with_stored_text_hash(uint64_t hash) &&;
  // The hash stored_text_hash compares: fast, not cryptographic.
  static uint64_t stored_hash_of(std::string_view text);

  // Reads a log file. Sessions come from "session" (or, when that key is
  // absent, "timeline") in file order; comments are ignored. Errors: the
  // TOML reader's, "Missing 'date' field", the date parser's, "Missing
  // 'timezone' field", "Invalid timezone '{}': {}", or a session's error.
  // Files in the writer's own layout take a faster path (log_fast_reader.hpp)
  // that reads them to the same values.
  static Result<Log> from_log_file(std::string_view text);
  // The same read through the general TOML reader alone.
  static Result<Log> from_toml_text(std::string_view text);

  // The log file text: header, then the sessions sorted by start (stable),
  // aligned, with tracker names from `trackers` as comments. The file names
  // times on the log's date only, so a session starting or ending on another
  // date in the log's zone is refused: "Cannot write log for {}: session
  // {start|end} {} in {} is not on the log's date".
  Result<std::string> to_log_file(const TrackerMap& trackers) const;

  // SHA-256 of the UTF-8 bytes of `text`, as 64 lowercase hex digits.
  static std::string calculate_hash(std::string_view text);

  // The same day with `timeline` in place of its sessions, keeping what the
  // reading dropped and the stored text hash, so that writing it back is
  // checked as a change of the day read.
  Log with_timeline(std::vector<Session> timeline) const;

  // Adds `session` at the end, first stopping a running last session at its
  // start. Times and overlaps are not checked.
  Log append_session(Session session) const;
  // Sets the end of the last session (replacing any end it had). Fails with
  // kNoTimelineEntries on an empty timeline.
  Result<Log> stop_active_session(const ZonedInstant& stop) const;

  // The last session when it has no end.
  const Session* active_session() const;
  // True when every session has an end.
  bool is_closed() const;

  // Sum of end - start over all sessions; a running session ends now when
  // the log's date is `local_today`, else at 23:59:59 of the log's date
  // (kAmbiguousDatetime when that names no single instant).
  Result<Nanos> total_recorded_time(Instant now, CivilDate local_today) const;
  // As above with the system clock and the computer's local date.
  Result<Nanos> total_recorded_time() const;

  // Minutes per title, tracker and tracker source, and the weighted mean
  // reflection score. Running sessions end at `now` on the day of `now`
  // (in its own zone), else at 23:59 of the log's date.
  LogSummary summary(const ZonedInstant& now) const;

 private:
  CivilDate date_;
  const TimeZone* zone_;
  std::vector<Session> timeline_;
  std::shared_ptr<const std::vector<DroppedValue>> dropped_;
  std::optional<uint64_t> stored_text_hash_;
};

// A time of the log file in `date_format` ("HH:mmZ" gives "09:00+0100",
// anything else "09:00"), read in the instant's own zone.
std::string format_datetime_for_log(const ZonedInstant& at, std::string_view date_format);

// "HH:mmZ" when the offset in force differs between the start and the end of
// `date` in `zone`, else "HH:mm".
std::string_view log_date_format(CivilDate date, const TimeZone* zone);

}  // namespace quor
