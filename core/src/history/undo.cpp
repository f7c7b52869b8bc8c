// Undo's commit (quor/history/undo.hpp).
#include "quor/history/undo.hpp"

#include "history/objects.hpp"
#include "history/worktree.hpp"
#include "quor/storage/file_system_storage.hpp"
#include "quor/utils/strings.hpp"

namespace quor::history {
namespace {

// Builds `head`'s tree with the written paths put in or removed.
Result<git_oid> tree_with(git_repository* repo, const git_tree* head,
                          const std::vector<PathUpdate>& updates) {
  std::vector<git_tree_update> edits;
  for (const PathUpdate& update : updates) {
    // A removal is only sent for a path that `head` actually holds.
    if (!update.blob && !blob_in(head, update.path)) continue;  // nothing to remove
    git_tree_update edit{};
    edit.action = update.blob ? GIT_TREE_UPDATE_UPSERT : GIT_TREE_UPDATE_REMOVE;
    if (update.blob) edit.id = *update.blob;
    edit.filemode = GIT_FILEMODE_BLOB;
    edit.path = update.path.c_str();
    edits.push_back(edit);
  }
  git_oid id;
  if (git().tree_create_updated(&id, repo, const_cast<git_tree*>(head), edits.size(),
                                edits.data()) < 0) {
    return fail(git_error("Cannot build the new tree"));
  }
  return id;
}

}  // namespace

// The work goes in this order: files on disk, then the index, then a tree and commit on top of
// HEAD, then the branch move. Each step uses what the one before it wrote.
Result<CommitId> restore_paths(const std::filesystem::path& ledger,
                               const std::optional<CommitId>& from,
                               const std::vector<std::string>& paths, std::string_view subject,
                               std::string_view action) {
  Owned<git_repository> repo = QUOR_TRY(open_objects(ledger));
  Head head = QUOR_TRY(read_head(repo.get()));
  // An unborn branch has no commit to build the undo on.
  if (!head.id) return fail(ErrorCode::conflict, "Nothing to undo");
  Owned<git_tree> head_tree = QUOR_TRY(commit_tree_of(repo.get(), *head.id));
  Owned<git_tree> before;
  // Without `from`, `before` stays null and blob_in gives none for every path, so each path is
  // removed.
  if (from) before = QUOR_TRY(commit_tree_of(repo.get(), QUOR_TRY(parse_id(*from))));
  std::vector<Wanted> wanted;
  for (const std::string& path : paths) wanted.push_back({path, blob_in(before.get(), path)});
  std::shared_ptr<FileSystemStorage> storage = FileSystemStorage::at_path(ledger);
  std::vector<PathUpdate> written =
      QUOR_TRY(write_paths(repo.get(), *storage, ledger, wanted, head_tree.get()));
  Repository index = QUOR_TRY(Repository::open(ledger));
  QUOR_TRY_STATUS(index.update_index(written));
  git_oid tree = QUOR_TRY(tree_with(repo.get(), head_tree.get(), written));
  git_oid made = QUOR_TRY(make_commit(repo.get(), ledger, tree, {*head.id}, subject));
  // HEAD's id read above is passed as the expected old value, so the move fails instead of
  // dropping a commit if the branch moved in between.
  QUOR_TRY_STATUS(move_branch(repo.get(), ledger, head.id, made, format("{}: {}", action, subject)));
  return oid_text(made);
}

}  // namespace quor::history
