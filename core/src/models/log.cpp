/*
 * Builds a day's Log from its file text and derives totals and summaries from its timeline.
 * Reading tries the fast reader first and falls back to the general TOML reader, which also
 * records the values it leaves out. Changes return altered copies rather than editing the log.
 * Open sessions are counted up to now when the log is today and to the end of its local day
 * otherwise.
 */
#include "quor/models/log.hpp"

#include <algorithm>

#include "models/log_dropped.hpp"
#include "models/session_toml.hpp"
#include "quor/models/log_fast_reader.hpp"
#include "quor/utils/crypto.hpp"
#include "quor/utils/siphash.hpp"
#include "quor/utils/strings.hpp"
#include "quor/utils/time_text.hpp"
#include "quor/utils/time_zone.hpp"
#include "utils/toml_reader.hpp"

namespace quor {
namespace {

Result<CivilDate> read_date(const toml::table& doc) {
  const auto* node = doc.get("date");
  if (node == nullptr || !node->is_string()) {
    return fail(ErrorCode::invalid_input, "Missing 'date' field");
  }
  return parse_civil_date(**node->as_string());
}

Result<const TimeZone*> read_zone(const toml::table& doc) {
  const auto* node = doc.get("timezone");
  if (node == nullptr || !node->is_string()) {
    return fail(ErrorCode::invalid_input, "Missing 'timezone' field");
  }
  const std::string& name = **node->as_string();
  auto zone = time_zone_by_name(name);
  if (!zone) {
    return fail(ErrorCode::invalid_input,
                format("Invalid timezone '{}': {}", name, zone.error().outermost()));
  }
  return *zone;
}

Result<std::vector<Session>> read_sessions(const toml::table& doc, CivilDate date,
                                           const TimeZone* zone) {
  const toml::node* node = doc.get("session");
  // 'timeline' is read only when there is no 'session' key at all.
  if (node == nullptr) node = doc.get("timeline");
  std::vector<Session> sessions;
  // A missing or non-array sessions value gives an empty timeline, not an error;
  // find_dropped_values reports the non-array case.
  if (node == nullptr || !node->is_array()) return sessions;
  sessions.reserve(node->as_array()->size());
  for (const auto& item : *node->as_array()) {
    if (!item.is_table()) continue;
    sessions.push_back(QUOR_TRY(session_from_toml_table(*item.as_table(), date, zone)));
  }
  return sessions;
}

// The part of a tracker id before its first ":" (its plan source).
std::string_view tracker_source(std::string_view id) { return id.substr(0, id.find(':')); }

}  // namespace

Log::Log(CivilDate date, const TimeZone* zone, std::vector<Session> timeline)
    : date_(date), zone_(zone), timeline_(std::move(timeline)) {
  // Totals and summaries use zone_ unchecked, so a Log never exists without one.
  if (zone_ == nullptr) throw InternalFailure("Log built without a time zone");
}

Result<Log> Log::from_log_file(std::string_view text) {
  // The fast reader gives nothing for text it does not handle itself; the general reader then
  // decides and reports any failure.
  if (auto log = read_log_fast(text)) return *std::move(log);
  return from_toml_text(text);
}

Result<Log> Log::from_toml_text(std::string_view text) {
  auto doc = QUOR_TRY(parse_toml(text));
  auto date = QUOR_TRY(read_date(doc));
  auto zone = QUOR_TRY(read_zone(doc));
  auto sessions = QUOR_TRY(read_sessions(doc, date, zone));
  Log log(date, zone, std::move(sessions));
  auto dropped = find_dropped_values(doc);
  // Kept only when non-empty; copies of the log share the one list through the shared pointer.
  if (!dropped.empty()) {
    log.dropped_ = std::make_shared<const std::vector<DroppedValue>>(std::move(dropped));
  }
  return log;
}

const std::vector<DroppedValue>& Log::dropped() const {
  static const std::vector<DroppedValue> kNone;
  return dropped_ ? *dropped_ : kNone;
}

Log Log::with_stored_text_hash(uint64_t hash) const& {
  Log out = *this;
  out.stored_text_hash_ = hash;
  return out;
}

// Sets the hash in place and moves the log out, sparing a copy of the timeline.
Log Log::with_stored_text_hash(uint64_t hash) && {
  stored_text_hash_ = hash;
  return std::move(*this);
}

uint64_t Log::stored_hash_of(std::string_view text) {
  // A keyed hash of the exact stored text with fixed keys, separate from calculate_hash's SHA-256
  // hex.
  return siphash13(0x71756f72, 0x6c6f6773, text);
}

std::string DroppedValue::describe(std::string_view file) const {
  std::string what = format("{} = {} {}", key, value, reason);
  std::string where(file);
  // Session 0 marks a top-level value: file "a.toml" and session 2 give "a.toml, session 2: key =
  // value reason".
  if (session != 0) where += format("{}session {}", where.empty() ? "" : ", ", session);
  return where.empty() ? what : where + ": " + what;
}

std::string Log::calculate_hash(std::string_view text) {
  auto digest = sha256(text);
  return to_hex(digest);
}

Log Log::with_timeline(std::vector<Session> timeline) const {
  Log out = *this;
  out.timeline_ = std::move(timeline);
  return out;
}

Log Log::append_session(Session session) const {
  Log out = *this;
  // An open last session is closed at the new session's start, so the session before the new one
  // is never left open.
  if (!out.timeline_.empty() && !out.timeline_.back().end) {
    out.timeline_.back().end = session.start;
  }
  out.timeline_.push_back(std::move(session));
  return out;
}

Result<Log> Log::stop_active_session(const ZonedInstant& stop) const {
  if (timeline_.empty()) return fail(ErrorCode::conflict, std::string(kNoTimelineEntries));
  Log out = *this;
  out.timeline_.back().end = stop;
  return out;
}

const Session* Log::active_session() const {
  if (timeline_.empty() || timeline_.back().end) return nullptr;
  return &timeline_.back();
}

bool Log::is_closed() const {
  return std::all_of(timeline_.begin(), timeline_.end(),
                     [](const Session& s) { return s.end.has_value(); });
}

Result<Nanos> Log::total_recorded_time(Instant now, CivilDate local_today) const {
  std::optional<ZonedInstant> open_end;
  // Today, open sessions run until now; on another day they run to 23:59:59 local time, which must
  // name one instant.
  if (date_ == local_today) {
    open_end = ZonedInstant(now, zone_);
  } else if (std::any_of(timeline_.begin(), timeline_.end(),
                         [](const Session& s) { return !s.end; })) {
    // Outside the years an instant can hold the day's end cannot be named
    // either; that is reported like an end that names no single instant.
    auto local = make_local_time(date_, 23, 59, 59);
    if (local) open_end = unique_instant(zone_, *local);
    if (!open_end) {
      return fail(ErrorCode::invalid_input,
                  format(kAmbiguousDatetime,
                         format("{} 23:59:59 in {}", date_.to_string(), zone_->name())));
    }
  }
  Nanos total{0};
  for (const auto& s : timeline_) total += s.end.value_or(*open_end) - s.start;
  return total;
}

Result<Nanos> Log::total_recorded_time() const {
  // Today is judged in the detected system zone, or UTC when it cannot be found.
  auto now = std::chrono::time_point_cast<Nanos>(std::chrono::system_clock::now());
  const TimeZone* local = nullptr;
  if (auto name = detect_system_time_zone_name()) local = find_time_zone(*name);
  if (local == nullptr) local = utc_zone();
  return total_recorded_time(now, ZonedInstant(now, local).local_date());
}

LogSummary Log::summary(const ZonedInstant& now) const {
  LogSummary out;
  bool is_today = date_ == now.local_date();
  std::optional<ZonedInstant> day_end;
  auto local_end = make_local_time(date_, 23, 59);
  // Unlike total_recorded_time, a day end naming no single instant is no error here: open sessions
  // run to now.
  if (!is_today && local_end) day_end = unique_instant(zone_, *local_end);
  int64_t weighted = 0;
  int64_t weight = 0;
  for (const auto& s : timeline_) {
    ZonedInstant end = s.end ? *s.end : (is_today ? now : day_end.value_or(now));
    // Whole minutes, truncated: a 90-second session counts as 1.
    int64_t minutes = std::chrono::duration_cast<std::chrono::seconds>(end - s.start).count() / 60;
    out.total_minutes += minutes;
    out.by_title[s.title.value_or("")] += minutes;
    for (const auto& id : s.trackers) {
      out.by_tracker[id] += minutes;
      auto source = tracker_source(id);
      // "plan:42" counts under "plan", an id with no ':' under itself, and ":x" under no source.
      if (!source.empty()) out.by_tracker_source[std::string(source)] += minutes;
    }
    if (s.reflection_score) {
      weighted += minutes * *s.reflection_score;
      weight += minutes;
    }
  }
  // Weighted by minutes: 60 minutes at 4 and 30 at 1 give (240 + 30) / 90 = 3.0; with no scored
  // minutes the mean stays unset.
  if (weight > 0) out.mean_reflection_score = static_cast<double>(weighted) / weight;
  return out;
}

}  // namespace quor
