// The name of a day's log file in the logs folder, shared by the storage's
// paths and the readers that open many days within that folder.
// Internal to core/src.
#pragma once

#include <string>

#include "quor/utils/civil_date.hpp"

namespace quor {

inline std::string log_file_name(CivilDate date) { return date.to_string() + ".toml"; }

}  // namespace quor
