// Writing the work tree from history and moving HEAD (history/worktree.hpp).
#include "history/worktree.hpp"

#include <sys/stat.h>

#include "history/author.hpp"
#include "history/objects.hpp"
#include "quor/utils/strings.hpp"

namespace quor::history {
namespace {

// Writes `path` as `blob` names it and notes its status in `update`.
Status put(git_repository* repo, Storage& storage, const std::filesystem::path& ledger,
           const std::optional<git_oid>& blob, PathUpdate& update) {
  std::filesystem::path full = ledger / update.path;
  // Writing no blob means removing the file; a file already absent needs nothing.
  if (!blob) return storage.exists(full) ? storage.delete_file(full) : Status{};
  std::string data = QUOR_TRY(blob_bytes(repo, *blob));
  QUOR_TRY_STATUS(storage.write_bytes(full, data));
  // The lstat after the write records the file's metadata in `update.disk` for the index; if lstat
  // fails, `disk` is left unset with no error.
  struct stat st {};
  if (::lstat(full.c_str(), &st) == 0) update.disk = st;
  return {};
}

// The reflog message as git writes it: runs of white space as one blank,
// none at the ends (a reflog line holds no line break).
std::string one_line(std::string_view text) {
  std::string out;
  // Starting as if after a blank drops leading white space: "  a \n b " becomes "a b".
  bool was_space = true;
  for (char c : text) {
    bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    if (was_space && space) continue;
    was_space = space;
    out += space ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

std::optional<git_oid> blob_in(const git_tree* tree, const std::string& path) {
  // A null tree (the change had no earlier commit) holds nothing.
  if (tree == nullptr) return std::nullopt;
  git_tree_entry* raw = nullptr;
  if (git().tree_entry_bypath(&raw, tree, path.c_str()) < 0) return std::nullopt;
  Owned<git_tree_entry> entry(raw);
  // A directory or other non-blob entry at the path counts as absent.
  if (git().tree_entry_type(entry.get()) != GIT_OBJECT_BLOB) return std::nullopt;
  return *git().tree_entry_id(entry.get());
}

Result<std::vector<PathUpdate>> write_paths(git_repository* repo, Storage& storage,
                                            const std::filesystem::path& ledger,
                                            const std::vector<Wanted>& wanted,
                                            const git_tree* previous) {
  std::vector<PathUpdate> written;
  for (const Wanted& want : wanted) {
    // Every path is written as a regular, non-executable file (mode 0100644).
    PathUpdate update{want.path, want.blob, 0100644, std::nullopt};
    if (Status done = put(repo, storage, ledger, want.blob, update); !done) {
      // Each path written so far is put back to its blob in `previous`, or deleted if `previous`
      // lacks it. The path that failed is left as the failure left it.
      for (PathUpdate& back : written) {
        // The first failure is the one to report.
        (void)put(repo, storage, ledger, blob_in(previous, back.path), back);
      }
      return fail(done.error());
    }
    written.push_back(std::move(update));
  }
  return written;
}

Result<git_oid> make_commit(git_repository* repo, const std::filesystem::path& ledger,
                            const git_oid& tree_id, const std::vector<git_oid>& parents,
                            std::string_view subject) {
  // Author and committer are read from the repository's configuration through commit_authors.
  Authors who = commit_authors((ledger / ".git").string());
  git_signature* author = nullptr;
  git_signature* committer = nullptr;
  if (git().signature_now(&author, who.author.name.c_str(), who.author.email.c_str()) < 0) {
    return fail(git_error(format("Cannot name the author '{} <{}>'", who.author.name,
                                 who.author.email)));
  }
  Owned<git_signature> owned_author(author);
  if (git().signature_now(&committer, who.committer.name.c_str(), who.committer.email.c_str()) <
      0) {
    return fail(git_error(format("Cannot name the committer '{} <{}>'", who.committer.name,
                                 who.committer.email)));
  }
  Owned<git_signature> owned_committer(committer);
  Owned<git_tree> tree = QUOR_TRY(find_tree(repo, tree_id));
  // The Owned list keeps each parent commit alive while its raw pointer is passed to
  // commit_create.
  std::vector<Owned<git_commit>> owned;
  std::vector<const git_commit*> raw;
  for (const git_oid& parent : parents) {
    owned.push_back(QUOR_TRY(find_commit(repo, parent)));
    raw.push_back(owned.back().get());
  }
  // The message is the subject plus one trailing line break.
  std::string message = std::string(subject) + "\n";
  git_oid id;
  // The null reference name makes the commit without moving any reference; move_branch does that
  // as a separate step.
  if (git().commit_create(&id, repo, nullptr, author, committer, nullptr, message.c_str(),
                          tree.get(), raw.size(), raw.data()) < 0) {
    return fail(git_error("Cannot make the commit"));
  }
  return id;
}

Result<Head> read_head(git_repository* repo) {
  git_reference* raw = nullptr;
  if (git().reference_lookup(&raw, repo, "HEAD") < 0) return fail(git_error("Cannot read HEAD"));
  Owned<git_reference> head(raw);
  // With a detached HEAD the name is "HEAD" itself, which resolves to its commit directly.
  Head out{git().reference_type(head.get()) == GIT_REFERENCE_SYMBOLIC
               ? git().reference_symbolic_target(head.get())
               : "HEAD",
           std::nullopt};
  git_oid id;
  int found = git().reference_name_to_id(&id, repo, out.branch.c_str());
  // On an unborn branch the lookup gives GIT_ENOTFOUND and `id` stays none; that is not an error.
  if (found == 0) out.id = id;
  if (found < 0 && found != GIT_ENOTFOUND) return fail(git_error("Cannot read HEAD"));
  return out;
}

Status move_branch(git_repository* repo, const std::filesystem::path& ledger,
                   const std::optional<git_oid>& old, const git_oid& to,
                   std::string_view message) {
  Head head = QUOR_TRY(read_head(repo));
  Authors who = commit_authors((ledger / ".git").string());
  // The identity set here is the one written into the reflog entry.
  git().repository_set_ident(repo, who.committer.name.c_str(), who.committer.email.c_str());
  std::string text = one_line(message);
  git_reference* raw = nullptr;
  // With `old`, the reference is overwritten only if it still points at `old`. Without it, force
  // is off, so the call fails if the branch already exists, for example when another commit made
  // it first.
  if (git().reference_create_matching(&raw, repo, head.branch.c_str(), &to, old ? 1 : 0,
                                      old ? &*old : nullptr, text.c_str()) < 0) {
    return fail(git_error(format("Cannot move {}", head.branch)));
  }
  // It is held only so that the reference is freed.
  Owned<git_reference> moved(raw);
  return {};
}

}  // namespace quor::history
