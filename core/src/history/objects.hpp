// The objects a sync and an undo work on, read by id: commits named by the
// ids the caller read once and pinned, their trees, blobs' bytes, and the
// repository opened for them. Internal to core/src/history.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "history/repository.hpp"

namespace quor::history {

// A commit id as the caller gives it; refused unless 40 hexadecimal digits.
Result<git_oid> parse_id(std::string_view text);

// The ledger's own repository (never a parent's), objects only: HEAD unread.
Result<Owned<git_repository>> open_objects(const std::filesystem::path& ledger);

Result<Owned<git_commit>> find_commit(git_repository* repo, const git_oid& id);
// The tree of the commit `id`.
Result<Owned<git_tree>> commit_tree_of(git_repository* repo, const git_oid& id);
Result<Owned<git_tree>> find_tree(git_repository* repo, const git_oid& id);
// The file paths whose entries differ between trees `a` and `b` (either may
// be null: empty), folder by folder by name.
Result<std::vector<std::string>> changed_paths(git_repository* repo, const git_tree* a,
                                               const git_tree* b);
// A blob's bytes.
Result<std::string> blob_bytes(git_repository* repo, const git_oid& id);

// Visits each commit reachable from `head` once, newest first by commit time
// (of two at the same time, the one met first; a commit never before a child
// of a later time), as git log's date order does. `skip`, when given, leaves a
// commit out, and what only it reaches. The walk stops when `visit` says
// false or fails.
using SkipCommit = std::function<bool(const git_oid&)>;
using VisitCommit = std::function<Result<bool>(const git_oid&, git_commit*)>;
Status walk_newest_first(git_repository* repo, const git_oid& head, const SkipCommit& skip,
                         const VisitCommit& visit);

}  // namespace quor::history
