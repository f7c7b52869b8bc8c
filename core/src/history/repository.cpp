#include "history/repository.hpp"

#include <git2/sys/odb_backend.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <functional>

#include "history/author.hpp"
#include "history/blob_hash.hpp"
#include "history/index_file.hpp"
#include "history/loose_read.hpp"
#include "history/sha1.hpp"
#include "history/stored_object.hpp"
#include "history/tree_edit.hpp"
#include "history/tree_states.hpp"
#include "quor/utils/crypto.hpp"
#include "quor/utils/strings.hpp"

namespace quor::history {

std::string raw_id(const git_oid& id) {
  return std::string(reinterpret_cast<const char*>(id.id), GIT_OID_RAWSZ);
}

git_oid from_raw(std::string_view id) {
  git_oid oid;
  std::memcpy(oid.id, id.data(), GIT_OID_RAWSZ);
  return oid;
}

std::string oid_text(const git_oid& id) { return to_hex(id.id); }

std::optional<git_oid> oid_from_hex(std::string_view text) {
  if (text.size() != GIT_OID_HEXSZ) return std::nullopt;
  git_oid id;
  for (size_t i = 0; i < GIT_OID_RAWSZ; ++i) {
    int value = 0;
    for (char c : text.substr(2 * i, 2)) {
      int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (digit < 0) return std::nullopt;
      value = value * 16 + digit;
    }
    id.id[i] = static_cast<unsigned char>(value);
  }
  return id;
}

const Git2Calls& git() {
  static const Git2Calls& calls = [] {
    const Git2Calls& loaded = git2_calls();
    loaded.init();  // once per process; libgit2 counts the calls
    // The logs folder's tree (ten years of days: some 160 kB) is read for
    // each path a change looks up and again to edit it; libgit2 keeps no tree
    // over 4 kB in its cache unless told.
    loaded.opts(GIT_OPT_SET_CACHE_OBJECT_LIMIT, GIT_OBJECT_TREE, size_t{4} << 20);
    // Reading an object does not hash it again to check its id, as git
    // itself does not: objects that arrive are checked when fetched, and
    // `git fsck` finds a damaged one.
    loaded.opts(GIT_OPT_ENABLE_STRICT_HASH_VERIFICATION, 0);
    return std::cref(loaded);
  }();
  return calls;
}

Error git_error(std::string_view what) {
  const ::git_error* last = git().error_last();
  std::string why = last != nullptr && last->message != nullptr ? last->message : "unknown error";
  return Error(ErrorCode::io, format("{}: {}", what, why));
}

Result<Repository> Repository::open(const std::filesystem::path& ledger) {
  Repository repo;
  repo.directory_ = (ledger / ".git").string();
  repo.plain_ = read_plain_head(repo.directory_);
  if (repo.plain_) {
    if (Status read = repo.read_plain_commit(); !read) return fail(read.error());
    return repo;
  }
  if (Status opened = repo.open_git(); !opened) return fail(opened.error());
  if (Status read = repo.read_head(); !read) return fail(read.error());
  return repo;
}

// libgit2's repository, opened the first time something needs it.
Status Repository::open_git() {
  if (repo_) return {};
  git_repository* raw = nullptr;
  std::string where = std::filesystem::path(directory_).parent_path().string();
  if (git().repository_open(&raw, where.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) < 0) {
    return fail(git_error(format("Cannot open the history of {}", where)));
  }
  repo_.reset(raw);
  return write_objects_fast();
}

Status Repository::read_plain_commit() {
  branch_ = plain_->branch;
  if (!plain_->commit) return {};
  std::optional<git_oid> id = oid_from_hex(*plain_->commit);
  if (!id) return fail(ErrorCode::invalid_input, format("{} does not read", branch_));
  Result<std::string> commit = read_object(raw_id(*id), GIT_OBJECT_COMMIT);
  if (!commit) return fail(commit.error());
  std::optional<git_oid> tree;
  if (commit->starts_with("tree ") && commit->size() > 45 && (*commit)[45] == '\n') {
    tree = oid_from_hex(std::string_view(*commit).substr(5, 40));
  }
  if (!tree) {
    return fail(ErrorCode::invalid_input, format("The commit {} does not read", oid_text(*id)));
  }
  head_ = *id;
  head_tree_ = raw_id(*tree);
  return {};
}

// New loose objects are deflated at zlib's fastest level: a change rewrites
// the logs folder's tree, ten years of days in one object, and the default
// level made that deflate most of a change's cost for a file a third larger.
// Every git reads any level. The backend goes ahead of the repository's own
// (which then only reads), so it takes every write.
Status Repository::write_objects_fast() {
  constexpr int kFastest = 1;
  constexpr int kAheadOfDefaults = 3;  // libgit2's loose and packed backends are 1 and 2
  git_odb* raw_odb = nullptr;
  if (git().repository_odb(&raw_odb, repo_.get()) < 0) {
    return fail(git_error("Cannot open the history's objects"));
  }
  odb_.reset(raw_odb);
  std::string objects = directory_ + "/objects";
  git_odb_backend* loose = nullptr;
  if (git().odb_backend_loose(&loose, objects.c_str(), kFastest, 0, 0, 0) < 0 ||
      git().odb_add_backend(odb_.get(), loose, kAheadOfDefaults) < 0) {
    if (loose != nullptr) loose->free(loose);
    return fail(git_error("Cannot open the history's objects"));
  }
  writer_ = loose;
  return {};
}

Status Repository::read_head() {
  git_reference* raw = nullptr;
  if (git().reference_lookup(&raw, repo_.get(), "HEAD") < 0) {
    return fail(git_error("Cannot read HEAD"));
  }
  Owned<git_reference> head(raw);
  const char* target = git().reference_type(head.get()) == GIT_REFERENCE_SYMBOLIC
                           ? git().reference_symbolic_target(head.get())
                           : "HEAD";
  branch_ = target;
  git_oid id;
  int found = git().reference_name_to_id(&id, repo_.get(), branch_.c_str());
  if (found == GIT_ENOTFOUND) return {};  // no commit yet
  if (found < 0) return fail(git_error(format("Cannot read {}", branch_)));
  git_commit* commit = nullptr;
  if (git().commit_lookup(&commit, repo_.get(), &id) < 0) {
    return fail(git_error(format("Cannot read the commit {}", oid_text(id))));
  }
  Owned<git_commit> owned(commit);
  head_ = id;
  head_tree_ = raw_id(*git().commit_tree_id(commit));
  return {};
}

// An object's body: read plainly when stored so (what a change writes),
// else through libgit2 (deflated by git, or packed).
Result<std::string> Repository::read_object(const std::string& id, git_object_t type) {
  git_oid oid = from_raw(id);
  bool tree = type == GIT_OBJECT_TREE;
  if (plain_) {
    std::optional<std::string> stored =
        read_stored_object(directory_ + "/objects", oid_text(oid), tree ? "tree" : "commit");
    if (stored) return std::move(*stored);
  }
  if (Status opened = open_git(); !opened) return fail(opened.error());
  git_odb_object* raw_object = nullptr;
  if (git().odb_read(&raw_object, odb_.get(), &oid) < 0) {
    return fail(
        git_error(format("Cannot read the {} {}", tree ? "tree" : "commit", oid_text(oid))));
  }
  Owned<git_odb_object> object(raw_object);
  if (git().odb_object_type(object.get()) != type) {
    return fail(ErrorCode::invalid_input,
                format("{} is not a {}", oid_text(oid), tree ? "tree" : "commit"));
  }
  return std::string(static_cast<const char*>(git().odb_object_data(object.get())),
                     git().odb_object_size(object.get()));
}

Result<const std::string*> Repository::tree_data(const std::string& id) {
  if (auto known = trees_.find(id); known != trees_.end()) return &known->second;
  Result<std::string> data = read_object(id, GIT_OBJECT_TREE);
  if (!data) return fail(data.error());
  return &trees_.emplace(id, std::move(*data)).first->second;
}

std::optional<git_oid> Repository::recorded(const std::string& path) {
  if (!head_tree_) return std::nullopt;
  std::string id = *head_tree_;
  std::string_view rest = path;
  while (true) {
    Result<const std::string*> tree = tree_data(id);
    if (!tree) return std::nullopt;
    size_t slash = rest.find('/');
    std::optional<TreeEntry> entry = find_tree_entry(**tree, rest.substr(0, slash));
    if (!entry) return std::nullopt;
    if (slash == std::string_view::npos) return from_raw(entry->id);
    if ((entry->mode & 0170000) != kTreeMode) return std::nullopt;
    id = std::string(entry->id);
    rest.remove_prefix(slash + 1);
  }
}

// Hashed with collision detection (blob_hash.hpp: a file's bytes may come
// from elsewhere). In a plain repository stored uncompressed as trees are (a
// day's file is a few kB; packing wins the space back); else written straight
// to the fast loose backend: libgit2's own write first looks for the object
// in every backend and, not finding it, re-reads the list of packs.
Result<git_oid> Repository::write_blob(std::string_view data) {
  Result<git_oid> hashed = blob_id(data);
  if (!hashed) return fail(std::move(hashed.error().context("Cannot store a file in history")));
  git_oid id = *hashed;
  if (plain_) {
    if (Status stored = write_stored_object(directory_ + "/objects", oid_text(id), "blob", data);
        !stored) {
      return fail(std::move(stored.error().context("Cannot store a file in history")));
    }
    return id;
  }
  if (writer_->write(writer_, &id, data.data(), data.size(), GIT_OBJECT_BLOB) < 0) {
    return fail(git_error("Cannot store a file in history"));
  }
  return id;
}

Result<git_oid> Repository::blob_id(std::string_view data) {
  std::optional<std::array<unsigned char, 20>> hashed = checked_blob_id(data);
  if (!hashed) {
    return fail(ErrorCode::refused, "A file's bytes are part of a SHA-1 collision attack");
  }
  git_oid id;
  std::memcpy(id.id, hashed->data(), hashed->size());
  return id;
}

// An object of ours (a tree or a commit: names, ids and texts this code
// put together, so hashed by our own SHA-1), stored uncompressed
// (stored_object.hpp); its id.
Result<git_oid> Repository::store_object(std::string_view type, std::string_view body) {
  Sha1 hash;
  hash.update(format("{} {}", type, body.size()));
  hash.update("\0", 1);
  hash.update(body);
  Sha1Digest digest = hash.finish();
  if (Status stored = store_hashed(digest, type, body); !stored) return fail(stored.error());
  return from_raw(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

Status Repository::store_hashed(const Sha1Digest& id, std::string_view type,
                                std::string_view body) {
  std::string_view raw(reinterpret_cast<const char*>(id.data()), id.size());
  return write_stored_object(directory_ + "/objects", oid_text(from_raw(raw)), type, body);
}

// A large tree (the logs folder's): its id hashed from where it differs
// from `before` (tree_states.hpp), its states saved for the next change
// once the tree is stored.
Result<git_oid> Repository::store_large_tree(std::string_view body, const std::string* before,
                                             const std::optional<std::string>& before_id) {
  std::string path = tree_states_path(directory_);
  std::optional<EarlierTree> earlier;
  if (before != nullptr && before_id) earlier = EarlierTree{*before, *before_id};
  std::optional<TreeStates> saved;
  if (earlier && before->size() == body.size()) saved = read_tree_states(path, body.size());
  TreeStates hashed = hashed_tree(body, earlier, saved);
  if (Status stored = store_hashed(hashed.id, "tree", body); !stored) return fail(stored.error());
  save_tree_states(path, hashed);
  return from_raw(std::string_view(reinterpret_cast<const char*>(hashed.id.data()), 20));
}

// `before` (none: no earlier tree) is the tree `data` is an edit of, read
// by the id `before_id`.
Result<std::string> Repository::write_tree(std::string data, const std::string* before,
                                           const std::optional<std::string>& before_id) {
  Result<git_oid> stored = data.size() > kLargeTree ? store_large_tree(data, before, before_id)
                                                    : store_object("tree", data);
  if (!stored) return fail(std::move(stored.error().context("Cannot store a tree in history")));
  std::string id = raw_id(*stored);
  trees_.emplace(id, std::move(data));
  return id;
}

// `tree` (none: empty) with `edits` applied, folder by folder; none for a
// folder left empty, which git does not keep.
Result<std::optional<std::string>> Repository::patched_in_place(const std::string& tree,
                                                                const Edit& edit) {
  const auto& [name, update] = edit;
  if (name.find('/') != std::string_view::npos || !update->blob) return std::nullopt;
  Result<const std::string*> read = tree_data(tree);
  if (!read) return fail(read.error());
  const std::string& data = **read;
  std::optional<TreeEntry> entry = find_tree_entry(data, name);
  if (data.size() <= kLargeTree || !entry || entry->mode != update->mode) return std::nullopt;
  std::string id = raw_id(*update->blob);
  if (entry->id == id) return tree;
  size_t at = static_cast<size_t>(entry->id.data() - data.data());
  // Taken out of the cache while its bytes are neither tree's, and kept
  // under the new id once that tree is stored.
  auto node = trees_.extract(tree);
  std::string& body = node.mapped();
  std::string states = tree_states_path(directory_);
  TreeStates hashed = patched_tree(body, at, id, tree, read_tree_states(states, body.size()));
  if (Status stored = store_hashed(hashed.id, "tree", body); !stored) {
    return fail(std::move(stored.error().context("Cannot store a tree in history")));
  }
  save_tree_states(states, hashed);
  node.key() = std::string(reinterpret_cast<const char*>(hashed.id.data()), hashed.id.size());
  std::string written = node.key();
  trees_.insert(std::move(node));
  return written;
}

Result<std::optional<std::string>> Repository::edited(const std::optional<std::string>& tree,
                                                      const std::vector<Edit>& edits, bool root) {
  // The usual change to the logs folder's tree (ten years of days: 157 kB)
  // gives today's file a new id: its bytes are patched, not copied.
  if (tree && !root && edits.size() == 1) {
    Result<std::optional<std::string>> patched = patched_in_place(*tree, edits.front());
    if (!patched || *patched) return patched;
  }
  // The tree read stays where the cache keeps it; a copy is made only by
  // the first edit that changes it (ten years of days: 157 kB).
  const std::string* before = nullptr;
  if (tree) {
    Result<const std::string*> read = tree_data(*tree);
    if (!read) return fail(read.error());
    before = *read;
  }
  std::optional<std::string> changed;
  auto current = [&]() -> std::string_view {
    if (changed) return *changed;
    return before != nullptr ? std::string_view(*before) : std::string_view();
  };
  std::map<std::string_view, std::vector<Edit>> folders;
  for (const auto& [path, update] : edits) {
    size_t slash = path.find('/');
    if (slash != std::string_view::npos) {
      folders[path.substr(0, slash)].push_back({path.substr(slash + 1), update});
      continue;
    }
    std::optional<std::string> blob;
    if (update->blob) blob = raw_id(*update->blob);
    std::optional<std::string> next = edited_tree(current(), path, update->mode, blob);
    if (!next) return fail(ErrorCode::invalid_input, "A tree of the history does not read");
    changed = std::move(*next);
  }
  for (const auto& [name, below] : folders) {
    std::optional<TreeEntry> entry = find_tree_entry(current(), name);
    std::optional<std::string> was;
    if (entry && (entry->mode & 0170000) == kTreeMode) was = std::string(entry->id);
    Result<std::optional<std::string>> now = edited(was, below, false);
    if (!now) return fail(now.error());
    if (*now == was) continue;
    std::optional<std::string> next = edited_tree(current(), name, kTreeMode, *now);
    if (!next) return fail(ErrorCode::invalid_input, "A tree of the history does not read");
    changed = std::move(*next);
  }
  std::string_view data = current();
  if (data.empty() && !root) return std::nullopt;
  if (before != nullptr && data == *before) return tree;
  Result<std::string> written =
      write_tree(changed ? std::move(*changed) : std::string(data), before, tree);
  if (!written) return fail(written.error());
  return *written;
}

namespace {

Error index_locked(Error error) {
  return Error(ErrorCode::io, error.outermost() +
                                  " (another git is running in the ledger, or one stopped: "
                                  "'quor check --fix' removes a lock no git holds)");
}

}  // namespace

Status Repository::update_index(const std::vector<PathUpdate>& updates) {
  std::string work_tree = std::filesystem::path(directory_).parent_path().string();
  Result<IndexUpdate> own = update_index_file(directory_ + "/index", work_tree, updates);
  if (!own) return fail(std::move(own.error().context("Cannot write the index")));
  if (*own == IndexUpdate::kLocked) {
    return fail(index_locked(
        Error(ErrorCode::io, format("Cannot write the index: {}/index.lock exists", directory_))));
  }
  if (*own == IndexUpdate::kWritten) return {};
  if (Status opened = open_git(); !opened) return fail(opened.error());
  git_index* raw = nullptr;
  if (git().repository_index(&raw, repo_.get()) < 0) {
    return fail(git_error("Cannot read the index"));
  }
  Owned<git_index> index(raw);
  for (const PathUpdate& update : updates) {
    if (!update.blob) {
      if (git().index_remove_bypath(index.get(), update.path.c_str()) < 0) {
        return fail(git_error(format("Cannot update the index for {}", update.path)));
      }
      continue;
    }
    git_index_entry entry{};
    if (const std::optional<struct stat>& st = update.disk) {
      entry.ctime = {static_cast<int32_t>(st->st_ctim.tv_sec),
                     static_cast<uint32_t>(st->st_ctim.tv_nsec)};
      entry.mtime = {static_cast<int32_t>(st->st_mtim.tv_sec),
                     static_cast<uint32_t>(st->st_mtim.tv_nsec)};
      entry.dev = static_cast<uint32_t>(st->st_dev);
      entry.ino = static_cast<uint32_t>(st->st_ino);
      entry.uid = st->st_uid;
      entry.gid = st->st_gid;
      entry.file_size = static_cast<uint32_t>(st->st_size);
    }
    entry.mode = update.mode;
    entry.id = *update.blob;
    entry.path = update.path.c_str();
    if (git().index_add(index.get(), &entry) < 0) {
      return fail(git_error(format("Cannot update the index for {}", update.path)));
    }
  }
  if (int written = git().index_write(index.get()); written < 0) {
    Error error = git_error("Cannot write the index");
    if (written != GIT_ELOCKED) return fail(std::move(error));
    return fail(index_locked(std::move(error)));
  }
  return {};
}

}  // namespace quor::history
