// Names from outside (identities, audiences, remotes, plugin instances)
// become file names; this check keeps them inside their directory.
#pragma once

#include <string_view>

#include "quor/utils/error.hpp"

namespace quor {

// True for a name usable as one path component: not empty, not "." or
// "..", and holding neither "/" nor NUL.
bool is_safe_file_name(std::string_view name);

// Fails with "Invalid {kind} name '{name}'" unless is_safe_file_name(name).
Status check_file_name(std::string_view kind, std::string_view name);

}  // namespace quor
