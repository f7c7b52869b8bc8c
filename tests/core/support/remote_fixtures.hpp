// The worked example of a remote, tests/data/remotes/acme.toml (the one text
// the C++ and Python tests share), and the plan its mappings are shown on.
#pragma once

#include <string>

#include "quor/models/plan.hpp"

namespace quor::testing {

// The text of tests/data/remotes/acme.toml (InternalFailure when it cannot be read).
std::string acme_remote_text();

// acme's plan from 1 March 2025: a role the mappings shorten ("platform-lead")
// and a tracker whose name they split into subject and title.
inline Plan acme_plan() {
  Plan plan{.source = "acme", .valid_from = CivilDate(2025, 3, 1)};
  plan.roles = {"engineer", "platform-lead"};
  plan.trackers = {{"PRJ-12", "Checkout: Redesign basket"}, {"PRJ-15", "misc"}};
  return plan;
}

}  // namespace quor::testing
