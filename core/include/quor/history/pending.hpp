// The changes made outside quor: the paths whose work-tree state differs
// from the index or HEAD (untracked files included, git's ignore rules kept,
// Python's compiled cache never), read in-process from the repository. Of
// those, a sync and an undo record the ones another machine's sync takes;
// each other one stays on this machine, unrecorded, with the reason another
// machine would refuse it, so that no commit of ours stops their sync. A
// path whose arrival waits for trust (its previous version kept on disk) is
// neither. The caller holds the ledger's update lock.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quor/utils/error.hpp"

namespace quor::history {

// The changed paths, relative to the ledger, sorted; a walk of the whole
// ledger, for sync and undo, never for a command.
Result<std::vector<std::string>> pending_paths(const std::filesystem::path& ledger);

struct Recordable {
  std::vector<std::string> paths;     // what another machine's sync takes
  std::vector<std::string> left_out;  // why each other one stays unrecorded
};
Result<Recordable> recordable_paths(const std::filesystem::path& ledger);

// Why another machine's sync would refuse the file at `path` as it is on
// disk, or none (a missing file included).
std::optional<std::string> worktree_refusal(const std::filesystem::path& ledger,
                                            const std::string& path);

}  // namespace quor::history
