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

// What checking the values came to: resolved in place, or refused with a
// message.
enum class Checked { resolved, refused };
struct CheckOutcome {
  Checked kind = Checked::resolved;
  std::string message;  // for refused
};

// Fills the unset fields (and the trackers, when none are given) from the
// session hint titled like `values.title` (the titles case folded).
void apply_hint(StartValues& values, const std::vector<SessionHint>& hints);

// Resolves role, subject, mode, impact (in that order) and the trackers
// against `data` and the configured roles; with `force` a value no plan
// offers is kept as given.
CheckOutcome check_values(StartValues& values, const StartData& data,
                          const std::vector<std::string>& config_roles, bool force);

// The warning for a title that matches no hint and books nothing to a
// plan's source, when a hint of the day is close to it (titles and the
// sources' names compared case folded).
std::optional<std::string> unplanned_title(const StartValues& values, const StartData& data);

}  // namespace quor::front
