// What a sync would bring in, judged before any merge or checkout: which
// commits arrive, every entry they add or change (each commit against its
// first parent: a merge's other side is in the range itself, or already
// ours), the first of them that is not one of the ledger's own plain files
// (ledger_files.hpp), and the content of what moving between two commits
// would write, read as strictly as the core reads it: each day log as the
// merge reads a side, config.toml as every command reads it, every other
// TOML file by the core's TOML reader, all of it UTF-8. Internal to
// core/src/history.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "history/repository.hpp"

namespace quor::history {

// The commits reachable from `to` and not from `from` (none: all of them),
// oldest first.
Result<std::vector<git_oid>> commits_between(git_repository* repo,
                                             const std::optional<git_oid>& from,
                                             const git_oid& to);

// Whether commit `a` is commit `b` or one of its ancestors.
Result<bool> is_ancestor(git_repository* repo, const git_oid& a, const git_oid& b);

// One file entry a commit adds or changes.
struct Added {
  std::string path;
  uint32_t mode;
  git_oid blob;
};

// Every file entry the commits of from..to add or change, oldest first.
Result<std::vector<Added>> added_entries(git_repository* repo, const std::optional<git_oid>& from,
                                         const git_oid& to);

// Every file entry of commit `commit`'s tree.
Result<std::vector<Added>> tree_entries(git_repository* repo, const git_oid& commit);

// Why the first of `entries` may not come in (its mode, its name, or a
// .gitignore or .gitattributes other than quor's), or none.
Result<std::optional<std::string>> first_refusal(git_repository* repo,
                                                 const std::vector<Added>& entries);

// Why a file `path` holding `data` may not be written to the ledger, or
// none: a day log the merge's strict reading refuses, a TOML file that does
// not read, text that is not UTF-8.
std::optional<std::string> content_refusal(const std::string& path, std::string_view data);

// content_refusal of the first TOML file moving from commit `old` (none:
// nothing) to `to` would write.
Result<std::optional<std::string>> arrivals_refusal(git_repository* repo,
                                                    const std::optional<git_oid>& old,
                                                    const git_oid& to);

}  // namespace quor::history
