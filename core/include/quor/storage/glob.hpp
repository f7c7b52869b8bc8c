// Glob matching over the file system, for Storage::list_files.
//
// Syntax: `?` one character, `*` any run within one path component, `**` as
// a whole component any number of directory levels, `[...]` and `[!...]`
// character classes. Matching is case-sensitive and `*`/`?` also match names
// that begin with a dot. Entries of each directory are visited in ascending
// order of their names.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "quor/utils/error.hpp"

namespace quor {

// Matches one path component against one pattern component (no "/").
// Precondition: `pattern` passed validate_glob.
bool glob_match_component(std::string_view pattern, std::string_view name);

// Fails with "Failed to parse glob pattern" on an unclosed class or a `**`
// that is not a whole component.
Status validate_glob(std::string_view pattern);

// Every existing path matching `pattern` (an absolute or relative path
// pattern), files and directories alike. Fails with "Failed to list files"
// when a directory cannot be read.
Result<std::vector<std::filesystem::path>> glob_paths(std::string_view pattern);

// The names of the entries of `dir` that match the one-component `pattern`,
// in directory order: what glob_paths gives for `dir/pattern`, without the
// paths and unsorted.
Result<std::vector<std::string>> glob_names(const std::filesystem::path& dir,
                                            std::string_view pattern);

}  // namespace quor
