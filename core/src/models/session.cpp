/*
 * Builds `Session` values from log-file TOML tables or from dictionaries, and measures how long
 * sessions ran. Both readers treat a field of the wrong type as absent, require `start`, read
 * title, impact and mode under their name or alias, and resolve times against the log's date and
 * zone. `elapsed` is for open sessions and `duration` for closed ones, and both subtract with an
 * overflow check.
 */
#include "models/session_toml.hpp"

#include <limits>
#include <optional>

#include "quor/utils/strings.hpp"
#include "quor/utils/time_text.hpp"
#include "quor/models/session_fields.hpp"

namespace quor {
namespace {

using Zone = const TimeZone*;

// ---- log-file tables: a wrong type counts as absent ----

std::optional<std::string> toml_text(const toml::table& table, std::string_view key) {
  if (const toml::node* node = table.get(key); node && node->is_string()) {
    return node->as_string()->get();
  }
  return std::nullopt;
}

// `key`, or `fallback` only when `key` is not present at all.
std::optional<std::string> toml_text_or(const toml::table& table, std::string_view key,
                                        std::string_view fallback) {
  // The fallback is read only when `key` is absent. A `key` present with the wrong type gives
  // nothing and does not fall back.
  return table.contains(key) ? toml_text(table, key) : toml_text(table, fallback);
}

std::vector<std::string> toml_trackers(const toml::table& table) {
  std::vector<std::string> out;
  const toml::node* node = table.get("trackers");
  if (node == nullptr) return out;
  if (node->is_string()) {
    out.push_back(node->as_string()->get());
  } else if (const toml::array* items = node->as_array()) {
    for (const toml::node& item : *items) {
      if (item.is_string()) out.push_back(item.as_string()->get());
    }
  }
  return out;
}

std::optional<std::int32_t> toml_score(const toml::table& table) {
  const toml::node* node = table.get("reflection_score");
  if (node == nullptr || !node->is_integer()) return std::nullopt;
  std::int64_t v = node->as_integer()->get();
  // Integers outside the 32-bit range are treated as absent, not as an error.
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(v);
}

// ---- session dictionaries ----

std::optional<std::string> dict_text(const SessionDict& dict, const std::string& key) {
  auto it = dict.find(key);
  if (it == dict.end()) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&it->second)) return *text;
  return std::nullopt;
}

std::optional<std::string> dict_text_or(const SessionDict& dict, const std::string& key,
                                        const std::string& fallback) {
  // As with `toml_text_or`, a present but non-text `key` gives nothing and does not fall back.
  return dict.contains(key) ? dict_text(dict, key) : dict_text(dict, fallback);
}

std::vector<std::string> dict_trackers(const SessionDict& dict) {
  auto it = dict.find("trackers");
  if (it == dict.end()) return {};
  if (const auto* list = std::get_if<std::vector<std::string>>(&it->second)) return *list;
  // A single string counts as a one-tracker list.
  if (const auto* text = std::get_if<std::string>(&it->second)) return {*text};
  return {};
}

std::optional<std::int32_t> dict_score(const SessionDict& dict) {
  auto it = dict.find("reflection_score");
  if (it == dict.end()) return std::nullopt;
  // Only the 32-bit integer alternative is accepted; any other type counts as absent.
  if (const auto* v = std::get_if<std::int32_t>(&it->second)) return *v;
  return std::nullopt;
}

}  // namespace

Result<ZonedInstant> Session::parse_time_from_toml(std::string_view text, CivilDate date,
                                                   Zone zone) {
  return parse_log_time(text, date, zone);
}

Result<Session> session_from_toml_table(const toml::table& table, CivilDate date, Zone zone) {
  std::optional<std::string> start_text = toml_text(table, "start");
  if (!start_text) return fail(ErrorCode::invalid_input, "Missing 'start' field in session");
  Session s;
  s.title = toml_text_or(table, kTitleKeys.name, kTitleKeys.alias);
  s.role = toml_text(table, "role");
  s.impact = toml_text_or(table, kImpactKeys.name, kImpactKeys.alias);
  s.mode = toml_text_or(table, kModeKeys.name, kModeKeys.alias);
  s.subject = toml_text(table, "subject");
  s.trackers = toml_trackers(table);
  // The start is parsed with `parse_log_time`, and the end with the separate `parse_log_end_time`.
  s.start = QUOR_TRY(Session::parse_time_from_toml(*start_text, date, zone));
  // An `end` that is absent or not a string leaves the session open.
  if (std::optional<std::string> end_text = toml_text(table, "end")) {
    s.end = QUOR_TRY(parse_log_end_time(*end_text, date, zone));
  }
  s.note = toml_text(table, "note");
  s.reflection_score = toml_score(table);
  s.reflection = toml_text(table, "reflection");
  return s;
}

Result<Session> Session::from_dict_with_tz(const SessionDict& dict, CivilDate date, Zone zone) {
  std::optional<std::string> start_text = dict_text(dict, "start");
  if (!start_text) return fail(ErrorCode::invalid_input, "Missing 'start' field in session dict");
  Session s;
  s.title = dict_text_or(dict, std::string(kTitleKeys.name), std::string(kTitleKeys.alias));
  s.role = dict_text(dict, "role");
  s.impact = dict_text_or(dict, std::string(kImpactKeys.name), std::string(kImpactKeys.alias));
  s.mode = dict_text_or(dict, std::string(kModeKeys.name), std::string(kModeKeys.alias));
  s.subject = dict_text(dict, "subject");
  s.trackers = dict_trackers(dict);
  s.start = QUOR_TRY(combine_date_time(date, zone, *start_text));
  if (std::optional<std::string> end_text = dict_text(dict, "end")) {
    // 24:00 is the next day's midnight, which must be a supported date too.
    if (*end_text == "24:00") QUOR_TRY_STATUS(check_supported_date(date.add_days(1)));
    // When `end_of_day` gives no instant, `24:00` goes to `combine_date_time` like any other time.
    auto day_end = *end_text == "24:00" ? end_of_day(date, zone) : std::nullopt;
    s.end = day_end ? *day_end : QUOR_TRY(combine_date_time(date, zone, *end_text));
  }
  s.note = dict_text(dict, "note");
  s.reflection_score = dict_score(dict);
  s.reflection = dict_text(dict, "reflection");
  return s;
}

namespace {

// a - b, or nothing when the span does not fit in 64-bit nanoseconds (more
// than about 292 years).
std::optional<Nanos> checked_span(const ZonedInstant& a, const ZonedInstant& b) {
  Nanos::rep out;
  // `__builtin_sub_overflow` stores the difference and returns true when it does not fit in the
  // type of `out`.
  if (__builtin_sub_overflow(a.instant().time_since_epoch().count(),
                             b.instant().time_since_epoch().count(), &out)) {
    return std::nullopt;
  }
  return Nanos(out);
}

}  // namespace

Nanos Session::elapsed(const ZonedInstant& now) const {
  // Calling this on a closed session is a programming error, so it throws instead of returning a
  // failure.
  if (end) throw InternalFailure("elapsed() called on a closed session");
  auto span = checked_span(now, start);
  if (!span) throw InternalFailure("elapsed time does not fit in 64-bit nanoseconds");
  return *span;
}

Result<Nanos> Session::duration() const {
  if (!end) {
    return fail(ErrorCode::invalid_input, "Cannot compute duration: session has no end time");
  }
  // Equal start and end pass this check and give a zero duration.
  if (*end < start) {
    return fail(ErrorCode::invalid_input, "Cannot compute duration: end time is before start time");
  }
  auto span = checked_span(*end, start);
  if (!span) {
    return fail(ErrorCode::invalid_input,
                "Cannot compute duration: the session spans more than 292 years");
  }
  return *span;
}

}  // namespace quor
