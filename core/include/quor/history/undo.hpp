// Undo's change of the ledger: the files a change touched written back as
// they were before it, as a new commit on HEAD. Which change to take back,
// and whether it may be (another machine's work, a file changed since), is
// decided before this is called.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quor/history/recording.hpp"
#include "quor/utils/error.hpp"

namespace quor::history {

// Restores `paths` as commit `from` has them (none, or absent there:
// removed), on disk through the core's atomic write and in the index, and
// commits them on HEAD with `subject`, HEAD's reflog saying "<action>:
// <subject>". A commit is made even when the tree is HEAD's own, so that
// the next undo moves on to the change before. A write that fails puts the
// files already written back as HEAD has them. The caller holds the
// ledger's update lock and has recorded every change made outside quor.
Result<CommitId> restore_paths(const std::filesystem::path& ledger,
                               const std::optional<CommitId>& from,
                               const std::vector<std::string>& paths, std::string_view subject,
                               std::string_view action);

}  // namespace quor::history
