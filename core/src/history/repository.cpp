#include "history/repository.hpp"

#include <git2/sys/odb_backend.h>

#include <cctype>
#include <functional>

#include "history/author.hpp"
#include "quor/utils/strings.hpp"

namespace quor::history {
namespace {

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
  std::unique_ptr<git_odb, void (*)(git_odb*)> odb(raw_odb, [](git_odb* p) { git().odb_free(p); });
  std::string objects = directory_ + "/objects";
  git_odb_backend* loose = nullptr;
  if (git().odb_backend_loose(&loose, objects.c_str(), kFastest, 0, 0, 0) < 0 ||
      git().odb_add_backend(odb.get(), loose, kAheadOfDefaults) < 0) {
    if (loose != nullptr) loose->free(loose);
    return fail(git_error("Cannot open the history's objects"));
  }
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
  git_tree* tree = nullptr;
  if (git().commit_tree(&tree, commit) < 0) return fail(git_error("Cannot read HEAD's tree"));
  head_ = id;
  head_tree_.reset(tree);
  return {};
}

std::optional<git_oid> Repository::recorded(const std::string& path) const {
  if (!head_tree_) return std::nullopt;
  git_tree_entry* raw = nullptr;
  if (git().tree_entry_bypath(&raw, head_tree_.get(), path.c_str()) < 0) return std::nullopt;
  Owned<git_tree_entry> entry(raw);
  return *git().tree_entry_id(entry.get());
}

Result<git_oid> Repository::write_blob(std::string_view data) {
  git_oid id;
  if (git().blob_create_from_buffer(&id, repo_.get(), data.data(), data.size()) < 0) {
    return fail(git_error("Cannot store a file in history"));
  }
  return id;
}

git_oid Repository::blob_id(std::string_view data) {
  git_oid id;
  git().odb_hash(&id, data.data(), data.size(), GIT_OBJECT_BLOB);
  return id;
}

Result<git_oid> Repository::updated_tree(const std::vector<PathUpdate>& updates) {
  std::vector<git_tree_update> edits;
  for (const PathUpdate& update : updates) {
    // A path HEAD does not hold has nothing to remove.
    if (!update.blob && !recorded(update.path)) continue;
    git_tree_update edit{};
    edit.action = update.blob ? GIT_TREE_UPDATE_UPSERT : GIT_TREE_UPDATE_REMOVE;
    if (update.blob) edit.id = *update.blob;
    edit.filemode = static_cast<git_filemode_t>(update.mode);
    edit.path = update.path.c_str();
    edits.push_back(edit);
  }
  git_oid id;
  if (git().tree_create_updated(&id, repo_.get(), head_tree_.get(), edits.size(), edits.data()) <
      0) {
    return fail(git_error("Cannot build the new tree"));
  }
  return id;
}

Result<std::optional<std::string>> Repository::commit(const std::vector<PathUpdate>& updates,
                                                      std::string_view subject,
                                                      std::string_view action) {
  Result<git_oid> tree_id = updated_tree(updates);
  if (!tree_id) return fail(tree_id.error());
  if (head_tree_ && git().oid_equal(&*tree_id, git().tree_id(head_tree_.get()))) {
    return std::nullopt;
  }
  git_tree* raw_tree = nullptr;
  if (git().tree_lookup(&raw_tree, repo_.get(), &*tree_id) < 0) {
    return fail(git_error("Cannot read the new tree"));
  }
  Owned<git_tree> tree(raw_tree);
  Result<Signatures> by = signatures(repo_.get(), directory_);
  if (!by) return fail(by.error());
  Owned<git_commit> parent;
  if (head_) {
    git_commit* raw = nullptr;
    if (git().commit_lookup(&raw, repo_.get(), &*head_) < 0) {
      return fail(git_error("Cannot read HEAD"));
    }
    parent.reset(raw);
  }
  const git_commit* parents[] = {parent.get()};
  std::string message = std::string(subject) + "\n";
  git_oid id;
  if (git().commit_create(&id, repo_.get(), nullptr, by->author.get(), by->committer.get(),
                          nullptr, message.c_str(), tree.get(), head_ ? 1 : 0, parents) < 0) {
    return fail(git_error("Cannot make the commit"));
  }
  if (Status moved = move_head(id, reflog_message(action, subject)); !moved) {
    return fail(moved.error());
  }
  head_ = id;
  head_tree_ = std::move(tree);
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

Status Repository::update_index(const std::vector<PathUpdate>& updates) {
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
    return fail(Error(ErrorCode::io, error.outermost() +
                                         " (another git is running in the ledger, or one stopped: "
                                         "'quor check --fix' removes a lock no git holds)"));
  }
  return {};
}

}  // namespace quor::history
