// Setting a ledger's repository up in-process: the settings history keeps in
// `.git/config`, and a ledger just joined (cloned by git, without a
// checkout) given its branch and its files. The clone itself, the network's
// half, stays with the git command and the user's own settings.
#pragma once

#include <filesystem>
#include <optional>

#include "quor/history/recording.hpp"
#include "quor/utils/error.hpp"

namespace quor::history {

// The repository's own settings as history needs them: the reflog (undo's
// record of which change was which) never expired, and git's features for a
// ledger of a file a day. Each is written only when it differs, so two
// commands never fight over the file's lock for nothing. A merge driver an
// earlier version (or a hand) left there is removed: the merge is the core's,
// and a command it named would run at a `git merge` by hand.
Status configure_repository(const std::filesystem::path& ledger);

// For a ledger just cloned: the commit HEAD names. When the remote's HEAD
// names a branch it lacks (it was pushed to from a git whose default branch
// has another name), its one branch ("main", else "master", else the first
// by name) becomes HEAD's, tracking the remote's. None for an empty remote.
Result<std::optional<CommitId>> joined_commit(const std::filesystem::path& ledger);

// Checks out HEAD's commit into a ledger just cloned (no files, no index):
// what it brings is recorded for trust before any file is written, then the
// files go through the core's atomic write, then the index. HEAD and its
// reflog stay as the clone left them. The caller has checked the commit's
// files and holds the only hold on the folder (it is renamed into place after).
Status check_out_joined(const std::filesystem::path& ledger);

}  // namespace quor::history
