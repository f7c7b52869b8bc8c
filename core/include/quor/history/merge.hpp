// Merging another machine's commit into ours inside the repository, before
// any file of the ledger is touched: the trees of our commit, theirs and
// their common ancestor are compared entry by entry. A path only one side
// changed takes that side; a day log (logs/<date>.toml) both changed is
// merged session by session by the core's log merge, the tracker names its
// comments carry kept; any other path both changed in different ways (a
// signed timesheet, a plan, a removal against a change) stops the merge.
// Nothing is written but the merged day logs' blobs and the new trees.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "quor/history/recording.hpp"
#include "quor/models/log.hpp"
#include "quor/utils/error.hpp"

namespace quor::history {

struct TreeMerge {
  std::string tree;                // the merged tree's id
  std::vector<std::string> paths;  // the paths whose entry differs from our tree's
  std::vector<std::string> notes;  // "<path>: <what a day's merge decided>", one a line
  // The paths that did not merge, by name (the tree holds ours there), and
  // "Sync stopped, nothing changed: <path> (and <more>) cannot be merged:
  // <why>", the first of them with the log merge's reason; empty when all merged.
  std::vector<std::string> stuck;
  std::string refusal;
};

// Merges commit `theirs` into commit `ours` (ids as read once by the caller);
// a merge that does not go through is told by `stuck` and `refusal`, which
// the caller turns into a refusal. Every failure is under "Sync stopped,
// nothing changed: ".
Result<TreeMerge> merge_commits(const std::filesystem::path& ledger, std::string_view ours,
                                std::string_view theirs);

// The merge commit of `tree` (merge_commits' result) on `ours` and `theirs`,
// by git's author, now; nothing moves to it.
Result<CommitId> commit_merge(const std::filesystem::path& ledger, std::string_view tree,
                              std::string_view ours, std::string_view theirs,
                              std::string_view subject);

// The tracker names a log file's text carries as comments beside tracker
// ids ("acme:1", # One), the first found for an id winning.
void add_tracker_comments(std::string_view text, TrackerMap& names);

}  // namespace quor::history
