// The local half of a sync (quor/history/sync_local.hpp).
#include "quor/history/sync_local.hpp"

#include "history/incoming.hpp"
#include "history/objects.hpp"
#include "history/twice.hpp"
#include "history/worktree.hpp"
#include "quor/history/merge.hpp"
#include "quor/history/move.hpp"
#include "quor/history/pending.hpp"
#include "quor/utils/strings.hpp"

namespace quor::history {
namespace {

// Every refusal a sync raises starts with this text, so the message tells that the ledger was left
// as it was.
constexpr std::string_view kStopped = "Sync stopped, nothing changed: ";

// Refusals carry ErrorCode::invalid_input, the same code that merged gives when stuck paths cannot
// all be kept.
Error stopped(std::string_view why) {
  return Error(ErrorCode::invalid_input, std::string(kStopped) + std::string(why));
}

// An absent id stays absent, which callers pass on to mean "no commit yet"; a present id that does
// not parse fails the whole call.
Result<std::optional<git_oid>> optional_id(const std::optional<CommitId>& id) {
  if (!id) return std::optional<git_oid>();
  return std::optional<git_oid>(QUOR_TRY(parse_id(*id)));
}

// The merge commit of `head` and `theirs`, and its subject.
Result<std::pair<CommitId, std::string>> merged(const std::filesystem::path& ledger,
                                                git_repository* repo, const git_oid& head,
                                                const git_oid& theirs, LocalSync& out) {
  // The merge works on the ledger by text ids; its notes go to `out` even if the merge is later
  // refused.
  TreeMerge merge = QUOR_TRY(merge_commits(ledger, oid_text(head), oid_text(theirs)));
  out.notes.insert(out.notes.end(), merge.notes.begin(), merge.notes.end());
  std::string tree = merge.tree;
  std::vector<std::string> paths = merge.paths;
  // Stuck paths get one more try at keeping both sides; when that gives nothing, the merge's own
  // refusal text is the error.
  if (!merge.stuck.empty()) {
    std::optional<BothKept> kept =
        QUOR_TRY(both_kept(repo, head, theirs, QUOR_TRY(parse_id(merge.tree)), merge.stuck));
    if (!kept) return fail(ErrorCode::invalid_input, merge.refusal);
    tree = oid_text(kept->tree);
    Owned<git_tree> before = QUOR_TRY(commit_tree_of(repo, head));
    Owned<git_tree> after = QUOR_TRY(find_tree(repo, kept->tree));
    // The paths are worked out again from head's tree to the kept tree, because keeping both
    // changes which paths differ from what the merge reported.
    paths = QUOR_TRY(changed_paths(repo, before.get(), after.get()));
    out.notes.insert(out.notes.end(), kept->notes.begin(), kept->notes.end());
  }
  // With no changed paths the subject reads "sync: histories joined"; otherwise it is "sync: "
  // plus the summary of the paths.
  std::string subject = "sync: " + (paths.empty() ? std::string("histories joined") : summarise(paths));
  // `head` is passed before `theirs`, so the local commit is the merge's first parent.
  CommitId made = QUOR_TRY(commit_merge(ledger, tree, oid_text(head), oid_text(theirs), subject));
  return std::pair{made, subject};
}

// Brings commit `theirs` in: nothing, a fast-forward or a merge; then the move.
Status bring_in(const std::filesystem::path& ledger, const git_oid& theirs, LocalSync& out) {
  Owned<git_repository> repo = QUOR_TRY(open_objects(ledger));
  std::optional<git_oid> head = QUOR_TRY(read_head(repo.get())).id;
  // Their commit is already in our history, so there is nothing to bring in and the ledger does
  // not move.
  if (head && QUOR_TRY(is_ancestor(repo.get(), theirs, *head))) return {};
  // This counts the commits that reach theirs and not head, before any merge commit is made, so a
  // merge commit of our own is never counted as received.
  out.received += QUOR_TRY(commits_between(repo.get(), head, theirs)).size();
  CommitId to = oid_text(theirs);
  std::string subject = "fast-forward";
  // A merge is made only when both sides have commits the other lacks; with no head, or head
  // behind theirs, `to` stays their commit as a fast-forward.
  if (head && !QUOR_TRY(is_ancestor(repo.get(), *head, theirs))) {
    std::tie(to, subject) = QUOR_TRY(merged(ledger, repo.get(), *head, theirs, out));
  }
  git_oid to_id = QUOR_TRY(parse_id(to));
  // The check covers what moving from head to the final target (merge or theirs) brings, and it
  // fails before the ledger moves.
  if (std::optional<std::string> why = QUOR_TRY(arrivals_refusal(repo.get(), head, to_id))) {
    return fail(stopped(*why));
  }
  std::optional<CommitId> old;
  if (head) old = oid_text(*head);
  return move_ledger(ledger, old, to, "quor-sync: " + subject);
}

}  // namespace

Result<LocalSync> sync_local(const std::filesystem::path& ledger,
                             const std::optional<CommitId>& theirs) {
  QUOR_TRY(complete_move(ledger));
  std::optional<git_oid> their_id = QUOR_TRY(optional_id(theirs));
  LocalSync out;
  // Entries their commit adds are refused before anything is recorded, so a refused sync changes
  // nothing.
  if (their_id) {
    Owned<git_repository> repo = QUOR_TRY(open_objects(ledger));
    std::optional<git_oid> head = QUOR_TRY(read_head(repo.get())).id;
    std::vector<Added> entries = QUOR_TRY(added_entries(repo.get(), head, *their_id));
    if (std::optional<std::string> why = QUOR_TRY(first_refusal(repo.get(), entries))) {
      return fail(stopped(*why));
    }
  }
  Recordable recordable = QUOR_TRY(recordable_paths(ledger));
  out.left_out = std::move(recordable.left_out);
  // Local changes are recorded first, so bring_in starts from a head that already holds them.
  QUOR_TRY(record_outside(ledger, recordable.paths));
  if (their_id) QUOR_TRY_STATUS(bring_in(ledger, *their_id, out));
  // The objects are opened again so that the head read here is the one after any move bring_in
  // made; `out.head` stays empty when there is no head.
  Owned<git_repository> repo = QUOR_TRY(open_objects(ledger));
  if (std::optional<git_oid> head = QUOR_TRY(read_head(repo.get())).id) out.head = oid_text(*head);
  return out;
}

Result<size_t> count_commits(const std::filesystem::path& ledger,
                             const std::optional<CommitId>& from, const CommitId& to) {
  Owned<git_repository> repo = QUOR_TRY(open_objects(ledger));
  std::optional<git_oid> from_id = QUOR_TRY(optional_id(from));
  return QUOR_TRY(commits_between(repo.get(), from_id, QUOR_TRY(parse_id(to)))).size();
}

Result<std::optional<std::string>> tree_refusal(const std::filesystem::path& ledger,
                                                const CommitId& commit) {
  Owned<git_repository> repo = QUOR_TRY(open_objects(ledger));
  std::vector<Added> entries = QUOR_TRY(tree_entries(repo.get(), QUOR_TRY(parse_id(commit))));
  return first_refusal(repo.get(), entries);
}

Result<std::optional<std::string>> arrivals_refusal(const std::filesystem::path& ledger,
                                                    const std::optional<CommitId>& old,
                                                    const CommitId& to) {
  Owned<git_repository> repo = QUOR_TRY(open_objects(ledger));
  std::optional<git_oid> old_id = QUOR_TRY(optional_id(old));
  return arrivals_refusal(repo.get(), old_id, QUOR_TRY(parse_id(to)));
}

Result<std::vector<Outgoing>> outgoing_files(const std::filesystem::path& ledger,
                                             const std::optional<CommitId>& from,
                                             const CommitId& to) {
  Owned<git_repository> repo = QUOR_TRY(open_objects(ledger));
  std::optional<git_oid> from_id = QUOR_TRY(optional_id(from));
  std::vector<Outgoing> out;
  for (Added& entry : QUOR_TRY(added_entries(repo.get(), from_id, QUOR_TRY(parse_id(to))))) {
    std::string data;
    // Mode 0160000 is a gitlink, whose id names a commit, not a blob, so no bytes are read and
    // `data` stays empty.
    if (entry.mode != 0160000) data = QUOR_TRY(blob_bytes(repo.get(), entry.blob));
    out.push_back({std::move(entry.path), entry.mode, std::move(data)});
  }
  return out;
}

}  // namespace quor::history
