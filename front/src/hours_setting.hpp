// Internal to the front layer: config.toml's long_session_hours, which the
// module's configuration reader does not keep, read as the command always
// read it.
#pragma once

#include <optional>
#include <string>

#include "quor/workspace/workspace.hpp"

namespace quor::front {

struct HoursSetting {
  double hours;
  // Set for a value that is not a positive number: the default is used.
  std::optional<std::string> warning;
};

// The threshold past which a running session is called long: the setting,
// else the default of 12 hours (also for a config.toml that does not read,
// which `quor check` names).
HoursSetting long_session_hours(const Workspace& ws);

}  // namespace quor::front
