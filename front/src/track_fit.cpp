// `track --fill` and `track --adjust`: the new session's edges moved to its
// neighbours', or its neighbours trimmed to make room for it.
#include "track_fit.hpp"

#include "timeline.hpp"

namespace quor::front {

// The start moves back to the latest end at or before it on the start's day, and the end forward
// to the earliest start at or after it on the end's day; an edge with no such neighbour stays. A
// request from 9:20 after a session ending at 9:00 starts at 9:00.
Result<std::pair<ZonedInstant, ZonedInstant>> filled(const Workspace& ws, ZonedInstant start,
                                                     ZonedInstant end) {
  auto first = ws.log_manager()->get_log(start.local_date());
  if (!first) return std::unexpected(first.error());
  std::optional<ZonedInstant> before;
  for (const Session& s : first->timeline()) {
    if (s.end && *s.end <= start && (!before || *s.end > *before)) before = *s.end;
  }
  auto last = ws.log_manager()->get_log(end.local_date());
  if (!last) return std::unexpected(last.error());
  std::optional<ZonedInstant> after;
  for (const Session& s : last->timeline()) {
    if (s.start >= end && (!after || s.start < *after)) after = s.start;
  }
  return std::pair{before.value_or(start), after.value_or(end)};
}

Adjusted adjusted(const std::vector<Session>& sessions, const ZonedInstant& start,
                  const ZonedInstant& end) {
  Adjusted out;
  for (const Session& s : sessions) {
    // Open sessions and those not overlapping, including ones that only touch the range, stay as
    // they were.
    if (!s.end || !(s.start < end && *s.end > start)) {
      out.sessions.push_back(s);
      continue;
    }
    std::vector<Session> kept;
    if (s.start < start) kept.push_back(make_session(s.start, start, values_of(s), s));
    // A session covering the whole range becomes two pieces and one inside it none; each piece
    // keeps the old one's values and reflection.
    if (*s.end > end) kept.push_back(make_session(end, s.end, values_of(s), s));
    out.sessions.insert(out.sessions.end(), kept.begin(), kept.end());
    out.changed.emplace_back(s, std::move(kept));
  }
  return out;
}

}  // namespace quor::front
