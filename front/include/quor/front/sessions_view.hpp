// `quor sessions` and `quor gaps`: the sessions of a range of days one row
// each, numbered as the corrections take them, and the unrecorded time
// between a day's sessions. Both fronts print these results (commands.hpp
// says how); a day whose file does not read is left out of the table and
// named in the failure that ends the command.
//
// Not thread-safe beyond the workspace's own guarantees; `now` must be read
// from the workspace's clock and zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quor/front/commands.hpp"

namespace quor::front {

struct SessionsOptions {
  // The days (each bound open when absent); both absent: this week.
  std::optional<CivilDate> first;
  std::optional<CivilDate> last;
  std::vector<std::string> filters;  // as report reads them (selection.hpp)
};

// `quor sessions`: the filters' notes and the sessions left open on earlier
// days as warnings, then a row per session that passes (day, its number
// among all of its day's sessions, start, end, time, title and the fields
// any row fills) with the total, or "No sessions in this range.". A running
// session counts up to `now`. A filter that does not read is a handover
// whose failure holds the refusal (a usage error the front words).
FrontResult sessions(const Workspace& ws, const ZonedInstant& now,
                     const SessionsOptions& options, const Screen& screen = {});

// `quor gaps`: per day of [first, last] (both absent: today), each stretch of
// at least `minimum_minutes` between the day's merged sessions, with the
// total, or "No gaps in this range.". A session still open counts until `now`
// today and to the day's end before.
FrontResult gaps(const Workspace& ws, const ZonedInstant& now, std::optional<CivilDate> first,
                 std::optional<CivilDate> last, std::int64_t minimum_minutes,
                 const Screen& screen = {});

}  // namespace quor::front
