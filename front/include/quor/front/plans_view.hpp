// `quor plans` without --pull: what the plans in force on a day offer, as
// both fronts print it. Fetching a plan from a plan source (--pull) runs its
// plugin and stays the Python command's.
//
// Not thread-safe beyond the workspace's own guarantees.
#pragma once

#include "quor/front/commands.hpp"

namespace quor::front {

// "No plans in force on DAY." or the tables "Plans" (source, from, until),
// then, each after a blank line and only when not empty, "Vocabulary" (a row
// per field: role, subject, mode, impact), "Trackers" (id and name, by id)
// and "Session hints" (title, the four fields, trackers).
FrontResult plans(const Workspace& ws, CivilDate date, const Screen& screen = {});

}  // namespace quor::front
