// Internal to the log reader (models layer): finds the values of a parsed log
// file that the lenient reading of Log and Session leaves out.
#pragma once

#include <vector>

#include <toml++/toml.h>

#include "quor/models/log.hpp"

namespace quor {

// In file order: top-level values first, then each session's.
std::vector<DroppedValue> find_dropped_values(const toml::table& doc);

}  // namespace quor
