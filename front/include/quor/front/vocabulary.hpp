// What a user types for a session's values, checked against the day's plans:
// one home for `start`, `track`, `continue`, `modify` and `import`, and for
// the filters of the reports. A bare value ("engineer") stands for the one
// plan value of that name ("acme:engineer"); a value offered by several plans
// is settled by the plan the other values name; a value no plan offers is
// refused with the close ones ("did you mean"), unless forced; a day without
// any vocabulary for a field takes anything.
//
// Pure functions of plain values: no I/O, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "quor/front/commands.hpp"
#include "quor/managers/plan_manager.hpp"

namespace quor::front {

// "engineer" of "acme:engineer"; a value without a plan as it is.
std::string bare_value(const std::string& value);
// "acme" of "acme:engineer"; nullopt without a plan.
std::optional<std::string> value_source(const std::string& value);
// The values `value` may stand for: itself (when known, or nothing is
// known), or each known value of that bare name, sorted.
std::vector<std::string> value_candidates(const std::string& value,
                                          const std::vector<std::string>& known);
// Up to three known values close to `value`, comparing qualified and bare
// forms in lower case, closest first.
std::vector<std::string> value_suggestions(const std::string& value,
                                           const std::vector<std::string>& known);

// The values a day offers, field by field (role includes the configured roles).
struct KnownValues {
  std::vector<std::string> roles;
  std::vector<std::string> subjects;
  std::vector<std::string> modes;
  std::vector<std::string> impacts;
  std::vector<std::string> trackers;  // qualified ids
};
KnownValues known_values(const StartData& data, const std::vector<std::string>& config_roles);

// What checking the values came to: resolved in place, or refused with a
// message; `reason` is the refusal without its suggestions.
enum class Checked { resolved, refused };
struct CheckOutcome {
  Checked kind = Checked::resolved;
  std::string message;  // for refused
  std::string reason;   // likewise
};

// Fills the unset fields (and the trackers, when none are given) from the
// session hint titled like `values.title` (the titles case folded).
void apply_hint(StartValues& values, const std::vector<SessionHint>& hints);

// Resolves role, subject, mode, impact (in that order) and the trackers
// against `known`; with `force` a value no plan offers is kept as given.
CheckOutcome resolve_values(StartValues& values, const KnownValues& known, bool force);
// resolve_values against `data` and the configured roles.
CheckOutcome check_values(StartValues& values, const StartData& data,
                          const std::vector<std::string>& config_roles, bool force);

// A filter's value as `start` reads a value: a bare name stands for the one
// used value of that name; anything else as given. Several used values of
// that name: an invalid_input error naming them.
Result<std::string> resolve_filter_value(const std::string& field, const std::string& value,
                                         const std::vector<std::string>& used);

// The warning for a title that matches no hint and books nothing to a
// plan's source, when a hint of the day is close to it (titles and the
// sources' names compared case folded).
std::optional<std::string> unplanned_title(const StartValues& values, const StartData& data);

}  // namespace quor::front
