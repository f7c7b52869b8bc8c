// The refs around a sync's fetch. Each sync fetches the remote's branches
// into refs of its own process (refs/quor/fetch/<pid>/...), so that two
// syncs fetching at once never fight over origin/<branch>; it then reads
// its branch there once (the commit it works on from then, by id), removes
// its refs, and moves origin/<branch> to what the remote was seen to hold.
// The git command fetches (it honours the user's SSH and credential
// settings); these read and move the refs in-process.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quor/history/recording.hpp"
#include "quor/utils/error.hpp"

namespace quor::history {

// The branch HEAD names, short ("main"); refused when HEAD names none.
Result<std::string> head_branch(const std::filesystem::path& ledger);

// Removes the fetch refs of syncs killed before they removed their own (no
// process `pid` runs any more), which would keep what they fetched forever.
Status drop_left_fetches(const std::filesystem::path& ledger);

// The commit refs/quor/fetch/<pid>/<branch> names (none: the remote lacks
// the branch); the process's fetch refs removed, origin/<branch> moved to it.
Result<std::optional<CommitId>> take_fetched(const std::filesystem::path& ledger, long pid,
                                             std::string_view branch);

// Moves origin/<branch> to `commit`; another sync moving it at the same
// moment wins, which is as good.
Status follow_remote(const std::filesystem::path& ledger, std::string_view branch,
                     const CommitId& commit);

}  // namespace quor::history
