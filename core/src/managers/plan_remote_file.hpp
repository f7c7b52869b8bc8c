// Internal to the plan manager: the remote definition that a plan's source
// names, "{source}.toml" in the remotes directory. Its mappings reach a plan
// only through this file name.
#pragma once

#include <optional>
#include <string_view>

#include "quor/models/remote.hpp"
#include "quor/storage/storage.hpp"
#include "quor/utils/error.hpp"

namespace quor {

// The remote of `source`; nothing when there is no such file. A source that
// is not one path component cannot name a remote file and has none.
// Failures: "Failed to read remote config: {}" and "Failed to parse remote
// config: {}" with the path, over the cause.
Result<std::optional<Remote>> find_remote(Storage* storage, std::string_view source);

}  // namespace quor
