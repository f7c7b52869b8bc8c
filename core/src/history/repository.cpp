#include "history/repository.hpp"

#include <git2/sys/odb_backend.h>

#include <cctype>
#include <cstring>
#include <functional>

#include "history/author.hpp"
#include "history/index_file.hpp"
#include "history/sha1.hpp"
#include "history/stored_object.hpp"
#include "history/tree_edit.hpp"
#include "quor/utils/strings.hpp"

namespace quor::history {
namespace {

std::string raw_id(const git_oid& id) { return std::string(reinterpret_cast<const char*>(id.id), GIT_OID_RAWSZ); }

git_oid from_raw(std::string_view id) {
  git_oid oid;
  std::memcpy(oid.id, id.data(), GIT_OID_RAWSZ);
  return oid;
}

std::string hex(const git_oid& id) {
  char text[GIT_OID_HEXSZ + 1] = {};
  git().oid_tostr(text, sizeof text, &id);
  return text;
}

// The reflog message as git writes it: runs of white space as one blank,
// none leading or trailing (a reflog line holds no line break).
std::string reflog_message(std::string_view action, std::string_view subject) {
  std::string text = std::string(action) + ": " + std::string(subject);
  std::string out;
  bool was_space = true;
  for (char c : text) {
    bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
    if (was_space && space) continue;
    was_space = space;
    out += space ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

Result<Owned<git_signature>> signature(const Identity& who) {
  git_signature* raw = nullptr;
  if (git().signature_now(&raw, who.name.c_str(), who.email.c_str()) < 0) {
    return fail(git_error(format("Cannot name the author '{} <{}>'", who.name, who.email)));
  }
  return Owned<git_signature>(raw);
}

struct Signatures {
  Owned<git_signature> author;
  Owned<git_signature> committer;
};

// The commit's author and committer, now; the committer also names who
// moved the reference in its reflog.
Result<Signatures> signatures(git_repository* repo, const std::string& git_dir) {
  Authors who = commit_authors(git_dir);
  Result<Owned<git_signature>> author = signature(who.author);
  if (!author) return fail(author.error());
  Result<Owned<git_signature>> committer = signature(who.committer);
  if (!committer) return fail(committer.error());
  git().repository_set_ident(repo, who.committer.name.c_str(), who.committer.email.c_str());
  return Signatures{std::move(*author), std::move(*committer)};
}

}  // namespace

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
  git_repository* raw = nullptr;
  std::string where = ledger.string();
  if (git().repository_open(&raw, where.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) < 0) {
    return fail(git_error(format("Cannot open the history of {}", where)));
  }
  repo.repo_.reset(raw);
  repo.directory_ = (ledger / ".git").string();
  if (Status fast = repo.write_objects_fast(); !fast) return fail(fast.error());
  if (Status read = repo.read_head(); !read) return fail(read.error());
  return repo;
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
    return fail(git_error(format("Cannot read the commit {}", hex(id))));
  }
  Owned<git_commit> owned(commit);
  head_ = id;
  head_tree_ = raw_id(*git().commit_tree_id(commit));
  return {};
}

Result<const std::string*> Repository::tree_data(const std::string& id) {
  if (auto known = trees_.find(id); known != trees_.end()) return &known->second;
  git_odb_object* raw_object = nullptr;
  git_oid oid = from_raw(id);
  if (git().odb_read(&raw_object, odb_.get(), &oid) < 0) {
    return fail(git_error(format("Cannot read the tree {}", hex(oid))));
  }
  Owned<git_odb_object> object(raw_object);
  if (git().odb_object_type(object.get()) != GIT_OBJECT_TREE) {
    return fail(ErrorCode::invalid_input, format("{} is not a tree", hex(oid)));
  }
  std::string data(static_cast<const char*>(git().odb_object_data(object.get())),
                   git().odb_object_size(object.get()));
  return &trees_.emplace(id, std::move(data)).first->second;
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

// Hashed by libgit2 (with its collision detection: a file's bytes may come
// from elsewhere), written straight to the fast loose backend: libgit2's own
// write first looks for the object in every backend and, not finding it,
// re-reads the list of packs.
Result<git_oid> Repository::write_blob(std::string_view data) {
  git_oid id = blob_id(data);
  if (writer_->write(writer_, &id, data.data(), data.size(), GIT_OBJECT_BLOB) < 0) {
    return fail(git_error("Cannot store a file in history"));
  }
  return id;
}

git_oid Repository::blob_id(std::string_view data) {
  git_oid id;
  git().odb_hash(&id, data.data(), data.size(), GIT_OBJECT_BLOB);
  return id;
}

// A tree object written with its id taken by our own hashing (the bytes are
// ours: names and ids of blobs libgit2 hashed), stored uncompressed
// (stored_object.hpp).
Result<std::string> Repository::write_tree(const std::string& data) {
  Sha1 hash;
  hash.update(format("tree {}", data.size()));
  hash.update("\0", 1);
  hash.update(data);
  Sha1Digest digest = hash.finish();
  std::string id(reinterpret_cast<const char*>(digest.data()), digest.size());
  if (Status stored = write_stored_object(directory_ + "/objects", hex(from_raw(id)), "tree", data);
      !stored) {
    return fail(std::move(stored.error().context("Cannot store a tree in history")));
  }
  trees_.emplace(id, data);
  return id;
}

// `tree` (none: empty) with `edits` applied, folder by folder; none for a
// folder left empty, which git does not keep.
Result<std::optional<std::string>> Repository::edited(const std::optional<std::string>& tree,
                                                      const std::vector<Edit>& edits, bool root) {
  std::string data;
  if (tree) {
    Result<const std::string*> read = tree_data(*tree);
    if (!read) return fail(read.error());
    data = **read;
  }
  std::map<std::string_view, std::vector<Edit>> folders;
  for (const auto& [path, update] : edits) {
    size_t slash = path.find('/');
    if (slash != std::string_view::npos) {
      folders[path.substr(0, slash)].push_back({path.substr(slash + 1), update});
      continue;
    }
    std::optional<std::string> blob;
    if (update->blob) blob = raw_id(*update->blob);
    std::optional<std::string> next = edited_tree(data, path, update->mode, blob);
    if (!next) return fail(ErrorCode::invalid_input, "A tree of the history does not read");
    data = std::move(*next);
  }
  for (const auto& [name, below] : folders) {
    std::optional<TreeEntry> entry = find_tree_entry(data, name);
    std::optional<std::string> was;
    if (entry && (entry->mode & 0170000) == kTreeMode) was = std::string(entry->id);
    Result<std::optional<std::string>> now = edited(was, below, false);
    if (!now) return fail(now.error());
    if (*now == was) continue;
    std::optional<std::string> next = edited_tree(data, name, kTreeMode, *now);
    if (!next) return fail(ErrorCode::invalid_input, "A tree of the history does not read");
    data = std::move(*next);
  }
  if (data.empty() && !root) return std::nullopt;
  if (tree && data == trees_.at(*tree)) return tree;
  Result<std::string> written = write_tree(data);
  if (!written) return fail(written.error());
  return *written;
}

Result<std::optional<std::string>> Repository::commit(const std::vector<PathUpdate>& updates,
                                                      std::string_view subject,
                                                      std::string_view action) {
  std::vector<Edit> edits;
  for (const PathUpdate& update : updates) edits.push_back({update.path, &update});
  Result<std::optional<std::string>> tree = edited(head_tree_, edits, true);
  if (!tree) return fail(tree.error());
  if (*tree == head_tree_) return std::nullopt;
  Result<Signatures> by = signatures(repo_.get(), directory_);
  if (!by) return fail(by.error());
  git_oid tree_id = from_raw(**tree);
  const git_oid* parents[] = {head_ ? &*head_ : nullptr};
  std::string message = std::string(subject) + "\n";
  git_oid id;
  if (git().commit_create_from_ids(&id, repo_.get(), nullptr, by->author.get(),
                                   by->committer.get(), nullptr, message.c_str(), &tree_id,
                                   head_ ? 1 : 0, parents) < 0) {
    return fail(git_error("Cannot make the commit"));
  }
  if (Status moved = move_head(id, reflog_message(action, subject)); !moved) {
    return fail(moved.error());
  }
  head_ = id;
  head_tree_ = *tree;
  return hex(id);
}

// Moves HEAD's branch from the commit read to `id`, refused when another
// writer moved it meanwhile.
Status Repository::move_head(const git_oid& id, std::string_view message) {
  git_reference* raw = nullptr;
  std::string text(message);
  int done = git().reference_create_matching(&raw, repo_.get(), branch_.c_str(), &id,
                                             head_ ? 1 : 0, head_ ? &*head_ : nullptr,
                                             text.c_str());
  if (done < 0) return fail(git_error(format("Cannot move {}", branch_)));
  Owned<git_reference> moved(raw);
  return {};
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
