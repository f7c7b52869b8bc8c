// Builders for sessions and logs in tests: wall-clock times on a date in a
// zone, and the two-session day used as the log file's worked example.
#pragma once

#include <string>
#include <vector>

#include "quor/models/log.hpp"
#include "quor/models/session.hpp"
#include "quor/utils/time_zone.hpp"
#include "quor/utils/zoned_instant.hpp"

namespace quor::testing {

inline const quor::TimeZone* zone(std::string_view name) {
  const auto* z = find_time_zone(name);
  if (z == nullptr) throw InternalFailure("test zone missing: " + std::string(name));
  return z;
}

// The single instant of `hour:minute` on `day` in `z` (InternalFailure when
// it names none or two).
inline ZonedInstant at(CivilDate day, int hour, int minute, const quor::TimeZone* z) {
  auto instant = unique_instant(z, *make_local_time(day, hour, minute));
  if (!instant) throw InternalFailure("test time is not unique");
  return *instant;
}

inline Session session(std::string title, ZonedInstant start,
                       std::optional<ZonedInstant> end = std::nullopt) {
  Session s;
  s.title = std::move(title);
  s.start = start;
  s.end = end;
  return s;
}

// Tuesday 4 March 2025 in Europe/London: a closed session with every field
// and one tracker, and a running one with two trackers.
inline Log worked_example_log() {
  CivilDate day(2025, 3, 4);
  auto london = zone("Europe/London");
  Session first = session("Write report", at(day, 9, 0, london), at(day, 10, 30, london));
  first.role = "engineer";
  first.impact = "delivery";
  first.mode = "focus";
  first.subject = "quarterly report";
  first.trackers = {"acme:PRJ-1"};
  first.note = "first draft";
  first.reflection_score = 4;
  first.reflection = "went well";
  Session second = session("Standup", at(day, 10, 30, london));
  second.role = "engineer";
  second.trackers = {"acme:PRJ-1", "acme:OPS-7"};
  return Log(day, london, {first, second});
}

inline TrackerMap worked_example_trackers() { return {{"acme:PRJ-1", "Project One"}}; }

}  // namespace quor::testing
