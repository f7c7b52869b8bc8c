// Recording past time and undoing a start, as structured results a front
// prints (commands.hpp says how): `quor track`, `quor stop --at` and
// `quor cancel`. The front reads the times of the line (plain words, --later)
// and hands in their instants, as start --at does.
//
// Every change a command writes passes the checks of a day's timeline first
// (in the past, ending after it starts, one session running a day, no
// overlap unless allowed), and nothing is written once one refuses. A
// refusal is `failure`, whose code says why: invalid_input for the times
// or values given, conflict for the ledger's state (an overlap, a session
// running or none to stop). None of them hands its line over.
//
// `now` must be read from the workspace's clock and zone.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "quor/front/commands.hpp"

namespace quor::front {

// Why the day's sessions `kept` + `added` may not be written, or nullopt: an
// invalid_input for a time out of bounds, a conflict with the day.
// Each added session starts no later than `now`, ends after its start and no
// later than `now`, and (unless `allow_overlap`) overlaps no other session,
// a running one counting up to `now`; at most one session of the day runs.
std::optional<Error> timeline_refusal(const std::vector<Session>& kept,
                                      const std::vector<Session>& added, const ZonedInstant& now,
                                      bool allow_overlap);

// [start, end) cut at each midnight: every piece but the last ends at 24:00.
std::vector<std::pair<ZonedInstant, ZonedInstant>> split_at_midnight(ZonedInstant start,
                                                                     const ZonedInstant& end);

// How `track` fits the new session to the sessions beside it. kFill moves
// its start back to the end of the closed session before it on its first
// day and its end forward to the start of the session after it on its last
// day (each only when there is one). kAdjust trims the closed sessions it
// overlaps instead of refusing it: one that runs into it ends at its start,
// one that runs out of it starts at its end, one inside it is removed and
// one around it is split in two; each change is a line of the result, and
// all are one change with the new session.
enum class Fit { kNone, kFill, kAdjust };

// `quor track FROM TO [TITLE] [-r -s -m -i -t -n] [-f] [--allow-overlap]
// [--fill|--adjust]`: a finished session from `start` to `end`, cut at each
// midnight into its days' logs. A title naming a session hint lends it its
// values; the values are checked against each day's plans, an empty text
// clearing a field.
FrontResult track(const Workspace& ws, const ZonedInstant& now, const ZonedInstant& start,
                  const ZonedInstant& end, const StartValues& values, bool force,
                  bool allow_overlap, Fit fit = Fit::kNone);

// Whether TO, typed as `to_text` and read on FROM's day as `end`, names
// the next day instead: a bare clock time ("01:30") before `start`, as in
// `quor track 22:00 01:30`. Then TO is read again on the day after FROM's.
bool end_on_next_day(std::string_view to_text, const ZonedInstant& start, const ZonedInstant& end);

// `quor stop --at WHEN [--allow-overlap]`: ends at `at` a session left open
// on that day (24:00 names the day before), or one that ran past that
// day's midnight and was ended later, dropping its parts on the later days;
// else today's running session, dropping its parts carried into the days
// after `at`.
FrontResult stop_at(const Workspace& ws, const ZonedInstant& now, const ZonedInstant& at,
                    bool allow_overlap);

// `quor cancel`: drops the running session as if it never started: today's
// (the days it was carried over from keep their part), else the one started
// last of those left open on earlier days.
FrontResult cancel(const Workspace& ws, const ZonedInstant& now);

}  // namespace quor::front
