// The index's cached trees (its TREE extension): each folder's tree id and
// entry count, which `git commit` and `git status` reuse where a folder did
// not change. A change to a path makes the cache of every folder above it
// stale (an entry count of -1 and no id), as git marks it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quor::history {

// The extension's data `cache` with the folders above each of `paths`
// marked stale; none when `cache` does not read.
std::optional<std::string> invalidated_tree_cache(std::string_view cache,
                                                  const std::vector<std::string_view>& paths);

}  // namespace quor::history
