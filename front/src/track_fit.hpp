// Internal to the front layer: how `track --fill` and `track --adjust` fit a
// new session to the sessions beside it (Fit in recording.hpp says what each
// does), so that track itself only cuts, checks and writes.
#pragma once

#include <utility>
#include <vector>

#include "quor/models/session.hpp"
#include "quor/utils/zoned_instant.hpp"
#include "quor/workspace/workspace.hpp"

namespace quor::front {

// [start, end) moved to the neighbours' edges on the first and last day.
Result<std::pair<ZonedInstant, ZonedInstant>> filled(const Workspace& ws, ZonedInstant start,
                                                     ZonedInstant end);

// A day's sessions after trimming those that overlap [start, end): what is
// left, and for each closed session changed, the old one and what is left
// of it (empty when removed). Running sessions are left for the overlap
// check to refuse.
struct Adjusted {
  std::vector<Session> sessions;
  std::vector<std::pair<Session, std::vector<Session>>> changed;
};
Adjusted adjusted(const std::vector<Session>& sessions, const ZonedInstant& start,
                  const ZonedInstant& end);

}  // namespace quor::front
