// Internal to the front layer: a change that lost a race for its day runs
// again instead of failing.
//
// Each recording command reads its days without the ledger's update lock and
// writes them under it, refusing a day whose file changed in between
// (ErrorCode::changed_since_read). Another command or a service writing the
// same ledger at the same moment is no reason for the user's command to fail:
// the whole command runs again, this time holding the lock from its first
// read to its last write, so every writer that honours the lock waits for it.
// A ledger written without the lock (a storage that locks nothing across
// processes) may still change under it: after a few attempts the failure is
// given, saying so. A real conflict (an overlap, a second running session) is
// not a race and is returned at once.
#pragma once

#include <functional>

#include "quor/front/commands.hpp"
#include "quor/workspace/workspace.hpp"

namespace quor::front {

// How many times a change runs again under the lock before it gives up.
inline constexpr int kRaceRetries = 3;

// `change()`'s result, run again under the update lock while it failed with
// changed_since_read (at most kRaceRetries times).
FrontResult retried(const Workspace& ws, const std::function<FrontResult()>& change);

}  // namespace quor::front
