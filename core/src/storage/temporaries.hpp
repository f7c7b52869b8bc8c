// The whole-file writer's temporary siblings, ".<target>.<pid>-<n>.tmp":
// their names, and the sweep of those a killed writer left. A write makes its
// temporary unnamed where the file system allows, so only a kill between
// naming it and the rename (or on a file system without unnamed files) leaves
// one behind; the writers and commands that list a folder anyway sweep it.
// Internal to core/src/storage.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace quor {

// ".<target>." (the part of a temporary's name its target decides).
std::string temporary_prefix(const std::filesystem::path& target);

// A fresh temporary sibling's name for `target`, unique within the process.
std::filesystem::path temporary_sibling(const std::filesystem::path& target);

// Whether `err` (from opening with O_TMPFILE or linking through
// /proc/self/fd) says that the file system, kernel or sandbox cannot make an
// unnamed file (old kernels read O_TMPFILE as O_DIRECTORY: EISDIR) or name
// one (no /proc: ENOENT; no hard links: EPERM, EOPNOTSUPP): a named
// temporary is written instead. Shared with the history's object store.
bool unnamed_unsupported(int err);

// Removes from `dir` the temporaries whose writer no longer runs: of the
// targets with these prefixes, or of any target when `prefixes` is empty.
void remove_stale_temporaries(const std::filesystem::path& dir,
                              const std::set<std::string>& prefixes = {});

}  // namespace quor
