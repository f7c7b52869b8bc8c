// The history layer's hold on a ledger's git repository: HEAD as read once,
// what a path holds there, new blobs, a commit of HEAD's tree edited at given
// paths (with its reflog message), and the index entries of those paths.
// Trees are read and written as raw bytes (tree_edit.hpp), each read once per
// object. A repository of the plain shape (plain_refs.hpp) is read and
// written by this code itself, libgit2 only hashing a file's bytes (with its
// collision detection) and reading an object that is not stored plainly; any
// other shape goes through libgit2's table of calls (libs/git2_calls.hpp),
// opened only then. Internal to core/src/history; one object per change, on
// one thread.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/plain_refs.hpp"
#include "history/sha1.hpp"
#include "libs/git2_calls.hpp"
#include "quor/utils/error.hpp"

namespace quor::history {

// The calls, libgit2 started once for the process.
const Git2Calls& git();

// Frees what libgit2 handed out, whichever way it was loaded.
struct GitFree {
  void operator()(git_repository* p) const { git().repository_free(p); }
  void operator()(git_index* p) const { git().index_free(p); }
  void operator()(git_tree* p) const { git().tree_free(p); }
  void operator()(git_tree_entry* p) const { git().tree_entry_free(p); }
  void operator()(git_commit* p) const { git().commit_free(p); }
  void operator()(git_reference* p) const { git().reference_free(p); }
  void operator()(git_signature* p) const { git().signature_free(p); }
  void operator()(git_config* p) const { git().config_free(p); }
  void operator()(git_odb* p) const { git().odb_free(p); }
  void operator()(git_odb_object* p) const { git().odb_object_free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, GitFree>;

// 40 lower-case hexadecimal digits.
std::string oid_text(const git_oid& id);
// The id those digits spell; none for anything but 40 of them, lower-case.
std::optional<git_oid> oid_from_hex(std::string_view text);
// The 20 bytes of an id as text, and back.
std::string raw_id(const git_oid& id);
git_oid from_raw(std::string_view id);

// libgit2's last error as ours: "<what>: <libgit2's reason>".
Error git_error(std::string_view what);

// One path's new state: a blob and its mode, or removed (no blob). `disk`
// is the file's status when the blob was read from it (the index entry then
// says the work tree matches).
struct PathUpdate {
  std::string path;
  std::optional<git_oid> blob;
  uint32_t mode = 0100644;
  std::optional<struct stat> disk;
};

class Repository {
 public:
  // The repository of the ledger at `ledger` (its own .git, never a parent's),
  // with HEAD read.
  static Result<Repository> open(const std::filesystem::path& ledger);

  // The blob id `path` holds in HEAD's tree; none when absent or unborn.
  std::optional<git_oid> recorded(const std::string& path);
  // Writes `data` as a blob.
  Result<git_oid> write_blob(std::string_view data);
  // The id `data` would have as a blob, nothing written; refused when the
  // bytes hold a known SHA-1 collision attack.
  static Result<git_oid> blob_id(std::string_view data);

  // Commits HEAD's tree with `updates` applied, made HEAD with the reflog
  // message "<action>: <subject>"; none when the tree is HEAD's own (HEAD
  // unborn: always a commit). HEAD then is the new commit.
  Result<std::optional<std::string>> commit(const std::vector<PathUpdate>& updates,
                                            std::string_view subject, std::string_view action);
  // Sets the index entries of `updates` and writes the index.
  Status update_index(const std::vector<PathUpdate>& updates);

  std::string directory() const { return directory_; }
  // Whether this change is read and written without libgit2's repository.
  bool plain() const { return plain_.has_value(); }

 private:
  // An edit of one tree: a path below it and its new state.
  using Edit = std::pair<std::string_view, const PathUpdate*>;

  Status open_git();
  Status write_objects_fast();
  Status read_head();
  Status read_plain_commit();
  Result<std::string> read_object(const std::string& id, git_object_t type);
  Result<const std::string*> tree_data(const std::string& id);
  Result<git_oid> store_object(std::string_view type, std::string_view body);
  Status store_hashed(const Sha1Digest& id, std::string_view type, std::string_view body);
  Result<git_oid> store_large_tree(std::string_view body, const std::string* before,
                                   const std::optional<std::string>& before_id);
  Result<std::string> write_tree(std::string data, const std::string* before,
                                 const std::optional<std::string>& before_id);
  Result<std::optional<std::string>> edited(const std::optional<std::string>& tree,
                                            const std::vector<Edit>& edits, bool root);
  // The large tree `tree` with the one file of `edit` given a new id, its
  // bytes patched where the cache keeps them; none when the edit is another
  // kind (a file added, removed or of another mode), or the tree is small.
  Result<std::optional<std::string>> patched_in_place(const std::string& tree, const Edit& edit);
  Status move_head(const git_oid& id, std::string_view message);
  Result<git_oid> commit_plain(const std::string& tree, const std::string& message,
                               std::string_view reflog);
  Result<git_oid> commit_git(const std::string& tree, const std::string& message,
                             std::string_view reflog);

  std::optional<PlainHead> plain_;  // set: the plain shape, libgit2's repository unopened
  Owned<git_repository> repo_;
  Owned<git_odb> odb_;
  git_odb_backend* writer_ = nullptr;  // the fast loose backend, owned by odb_
  std::string directory_;
  std::string branch_;  // the reference HEAD names (or HEAD itself, detached)
  std::optional<git_oid> head_;
  std::optional<std::string> head_tree_;  // raw id
  std::map<std::string, std::string> trees_;  // trees read or written, by raw id
};

}  // namespace quor::history
