// The work tree as a sync's move and an undo change it: files written from
// history's blobs through the core's atomic write, all of them or none, and
// HEAD's branch moved to a new commit. Internal to core/src/history; the
// caller holds the ledger's update lock.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/repository.hpp"
#include "quor/storage/storage.hpp"

namespace quor::history {

// One path as wanted: the blob it is to hold, or removed.
struct Wanted {
  std::string path;
  std::optional<git_oid> blob;
};

// Writes each path as wanted, returning the index entries that say so (with
// the written file's status). A write that fails puts the files already
// written back as `previous` holds them (null: removed) and is returned.
Result<std::vector<PathUpdate>> write_paths(git_repository* repo, Storage& storage,
                                            const std::filesystem::path& ledger,
                                            const std::vector<Wanted>& wanted,
                                            const git_tree* previous);

// The blob `path` names in `tree` (null tree, or no such file: none).
std::optional<git_oid> blob_in(const git_tree* tree, const std::string& path);

// A commit of `tree` on `parents` by git's author, now.
Result<git_oid> make_commit(git_repository* repo, const std::filesystem::path& ledger,
                            const git_oid& tree, const std::vector<git_oid>& parents,
                            std::string_view subject);

// The reference HEAD names ("HEAD" itself when detached) and its commit.
struct Head {
  std::string branch;
  std::optional<git_oid> id;
};
Result<Head> read_head(git_repository* repo);

// Moves HEAD's branch from `old` (none: unborn) to `to` with `message` in its
// reflog, refused when another writer moved it meanwhile.
Status move_branch(git_repository* repo, const std::filesystem::path& ledger,
                   const std::optional<git_oid>& old, const git_oid& to, std::string_view message);

}  // namespace quor::history
