// Recording a change of the ledger in its history, the git repository in the
// ledger's `.git`, in-process. A command that may change the ledger keeps the
// change journal (quor/storage/change_journal.hpp) while it runs; at its end
// the paths it wrote, and nothing else, are committed with the command's
// words. A written file that already differed from its recorded version
// before the command (an edit by hand) is committed first, as it was then, as
// "changes made outside quor: ...", so that undoing the command never takes
// that edit back.
//
// Each commit moves HEAD's branch with the reflog message "<action>:
// <subject>" ("quor", "quor-outside", "quor-setup"), which undo reads, and
// the index follows the commit so that git sees a clean work tree. The new
// tree is built by editing only the touched directories of HEAD's tree: the
// cost does not grow with the ledger's years.
//
// Every function here must run under the ledger's update lock
// (Storage::lock_for_update), one change at a time. The author is git's:
// GIT_AUTHOR_* / GIT_COMMITTER_* from the environment, else user.name and
// user.email from git's configuration, else "quor <user@host>".
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quor/storage/change_journal.hpp"
#include "quor/utils/error.hpp"

namespace quor::history {

// A commit's id, 40 hexadecimal digits.
using CommitId = std::string;

// The journal's paths that history records, relative to `ledger` with "/"
// between names, each with its content before the change (the first note of
// a path wins). Left out: paths outside the ledger or in its .git, secret
// keys, plugins' private state, the storage's temporaries and locks.
std::map<std::string, std::optional<std::string>> recorded_paths(
    const std::filesystem::path& ledger, const std::vector<JournalEntry>& journal);

// Commits what a command wrote (`journal`) with `subject`, after the outside
// change described above. Returns the command's commit, or none when its
// files are as recorded.
Result<std::optional<CommitId>> record_change(const std::filesystem::path& ledger,
                                              const std::vector<JournalEntry>& journal,
                                              std::string_view subject);

// Commits `paths` (relative to the ledger) as they are on disk now, a
// missing one as removed, and nothing else. Returns the new commit, or none
// when they are as recorded.
Result<std::optional<CommitId>> commit_paths(const std::filesystem::path& ledger,
                                             const std::vector<std::string>& paths,
                                             std::string_view subject, std::string_view action);

// commit_paths of changes made outside quor, with their subject.
Result<std::optional<CommitId>> record_outside(const std::filesystem::path& ledger,
                                               const std::vector<std::string>& paths);

// The first `limit` paths, then how many more: "a, b, c and 2 more".
std::string summarise(const std::vector<std::string>& paths, size_t limit = 3);

// Whether any file of `journal` now holds other bytes than before the
// change: a change that failed to be recorded is worth a warning only then.
bool changed_since(const std::vector<JournalEntry>& journal);

}  // namespace quor::history
