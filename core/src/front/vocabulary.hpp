// Internal to the front layer: a new session's values checked against the
// day's plans as `quor start` checks them. A bare value ("engineer") stands
// for the one plan value of that name ("acme:engineer"); a value offered by
// several plans is settled by the plan the other values name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "quor/front/commands.hpp"
#include "quor/managers/plan_manager.hpp"

namespace quor::front {

// What checking the values came to: resolved in place, refused with a
// message, or to be handed over (a miss whose "did you mean" the Python
// command words).
enum class Checked { resolved, refused, handover };
struct CheckOutcome {
  Checked kind = Checked::resolved;
  std::string message;  // for refused
};

// Fills the unset fields (and the trackers, when none are given) from the
// session hint titled like `values.title`; false when comparing the titles
// would need Unicode case folding.
bool apply_hint(StartValues& values, const std::vector<SessionHint>& hints);

// Resolves role, subject, mode, impact (in that order) and the trackers
// against `data` and the configured roles; with `force` a value no plan
// offers is kept as given.
CheckOutcome check_values(StartValues& values, const StartData& data,
                          const std::vector<std::string>& config_roles, bool force);

// Whether the Python command would look for a hint close to the title (a
// "did you mean" it words itself): a title that matches no hint and books
// nothing to a plan's source while the day has hints.
bool wants_title_hint(const StartValues& values, const StartData& data);

}  // namespace quor::front
