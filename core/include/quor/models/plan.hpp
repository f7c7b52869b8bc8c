// Plans: what one source of work (a remote, or the user's "local" source)
// offers for a period of days: vocabulary (roles, modes, impacts, subjects),
// trackers with display names, and suggested sessions (`SessionHint`).
//
// A plan is stored as one TOML file in the ledger's plan directory, named
// "{source}.{YYYYMMDD}.toml" after its source and first day. Written layout,
// in this key order (empty lists, an empty tracker map, absent hint fields
// and an absent valid_until are left out):
//   source = "acme"
//   valid_from = "2025-03-01"          # dates are quoted strings, never
//   valid_until = "2025-03-31"         # TOML date literals
//   roles = [...]  modes = [...]  impacts = [...]  subjects = [...]
//   [trackers]                         # tracker id = tracker name
//   [[hints]]                          # title, role, impact, mode, subject,
//                                      # trackers
// On reading, "actions" is accepted for "modes" and "objectives" for
// "impacts" (both names at once is a duplicate field); unknown keys are
// ignored. Values in a plan are unqualified; qualify() prefixes a source.
// Plans are plain values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quor/utils/civil_date.hpp"
#include "quor/utils/error.hpp"
#include "quor/utils/regex.hpp"

namespace quor {

// A ready-made session suggestion.
struct SessionHint {
  std::string title{};
  std::optional<std::string> role{};
  std::optional<std::string> impact{};
  std::optional<std::string> mode{};
  std::optional<std::string> subject{};
  std::vector<std::string> trackers{};

  friend bool operator==(const SessionHint&, const SessionHint&) = default;
};

struct Plan {
  std::string source{};
  CivilDate valid_from{};
  std::optional<CivilDate> valid_until{};
  std::vector<std::string> roles{};
  std::vector<std::string> modes{};
  std::vector<std::string> impacts{};
  std::vector<std::string> subjects{};
  std::unordered_map<std::string, std::string> trackers{};  // id -> name
  std::vector<SessionHint> hints{};

  // Reads a plan document; errors carry the TOML reader's wording
  // ("missing field `source`", "duplicate field `modes`", ...).
  static Result<Plan> from_toml(std::string_view text);

  // The plan file text in the layout above. Trackers are written sorted by
  // id, so equal plans give equal text.
  Result<std::string> to_toml() const;

  // The plan id: the slug of `source`.
  std::string id() const;

  friend bool operator==(const Plan&, const Plan&) = default;
};

// "{source}:{value}".
std::string qualify(std::string_view source, std::string_view value);

// The text form of PLAN_FILENAME_REGEX; plan_filename_regex() is it
// compiled once per process.
inline constexpr std::string_view PLAN_FILENAME_REGEX =
    R"(^(?P<source>.+?)\.(?P<datestr>\d{8})\.toml$)";
const Regex& plan_filename_regex();

// The parts of a plan file name.
struct PlanFileName {
  std::string source{};
  CivilDate date{};
};

// Recognises a plan file name: the whole name matches PLAN_FILENAME_REGEX
// and its eight digits name a real date. Anything else gives nothing.
std::optional<PlanFileName> parse_plan_file_name(std::string_view file_name);

// "{source}.{YYYYMMDD}.toml"; fails with "Invalid plan source name '{}'"
// when the source could not be one path component.
Result<std::string> plan_file_name(std::string_view source, CivilDate valid_from);

}  // namespace quor
