// HEAD's reflog and the list of commits (quor/history/changes.hpp).
#include "quor/history/changes.hpp"


#include "history/objects.hpp"
#include "history/worktree.hpp"
#include "quor/utils/strings.hpp"
#include "quor/utils/time_text.hpp"

namespace quor::history {
namespace {

// Lets a unique_ptr free the reflog through the same git() table the rest of the code calls.
struct ReflogFree {
  void operator()(git_reflog* p) const { git().reflog_free(p); }
};

// An all-zero old id marks the entry that first set HEAD; such a move is given no old commit.
bool is_zero(const git_oid* id) {
  for (unsigned char byte : id->id) {
    if (byte != 0) return false;
  }
  return true;
}

// What `commit` changed against its first parent (all its files when it has none).
Result<std::vector<std::string>> paths_of(git_repository* repo, const git_commit* commit) {
  git_tree* raw = nullptr;
  if (git().commit_tree(&raw, commit) < 0) return fail(git_error("Cannot read a commit's tree"));
  Owned<git_tree> tree(raw);
  // Stays null for a root commit, so changed_paths compares against no tree and lists every file.
  Owned<git_tree> parent;
  if (git().commit_parentcount(commit) > 0) {
    parent = QUOR_TRY(commit_tree_of(repo, *git().commit_parent_id(commit, 0)));
  }
  return changed_paths(repo, parent.get(), tree.get());
}

// The author's time, not the committer's, shown in `zone` to the minute.
std::string author_time(const git_commit* commit, const TimeZone* zone) {
  const git_signature* author = git().commit_author(commit);
  Instant at{std::chrono::seconds(author->when.time)};
  return format_local(ZonedInstant(at, zone), "%Y-%m-%d %H:%M");
}

}  // namespace

Result<std::vector<HeadMove>> head_moves(const std::filesystem::path& ledger) {
  Owned<git_repository> repo = QUOR_TRY(open_objects(ledger));
  git_reflog* raw = nullptr;
  if (git().reflog_read(&raw, repo.get(), "HEAD") < 0) {
    return fail(git_error("Cannot read the list of changes"));
  }
  std::unique_ptr<git_reflog, ReflogFree> reflog(raw);
  std::vector<HeadMove> moves;
  // Moves keep the order in which libgit2 indexes the reflog's entries.
  for (size_t i = 0, n = git().reflog_entrycount(reflog.get()); i < n; ++i) {
    const git_reflog_entry* entry = git().reflog_entry_byindex(reflog.get(), i);
    const git_oid* old = git().reflog_entry_id_old(entry);
    const char* message = git().reflog_entry_message(entry);
    std::string_view text = message != nullptr ? message : "";
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    // "commit: Add plan" splits into action "commit" and subject "Add plan"; without ": " the
    // whole text is the action and the subject stays unset.
    size_t colon = text.find(": ");
    HeadMove move;
    if (!is_zero(old)) move.old = oid_text(*old);
    move.to = oid_text(*git().reflog_entry_id_new(entry));
    move.action = std::string(text.substr(0, colon));
    if (colon != std::string_view::npos) move.subject = std::string(text.substr(colon + 2));
    moves.push_back(std::move(move));
  }
  return moves;
}

Result<std::vector<ListedCommit>> list_commits(const std::filesystem::path& ledger, size_t count,
                                               const TimeZone* zone) {
  Owned<git_repository> repo = QUOR_TRY(open_objects(ledger));
  Head head = QUOR_TRY(read_head(repo.get()));
  std::vector<ListedCommit> listed;
  // An unborn HEAD or a count of zero gives an empty list without walking.
  if (!head.id || count == 0) return listed;
  QUOR_TRY_STATUS(walk_newest_first(repo.get(), *head.id, nullptr,
                                    [&](const git_oid&, git_commit* commit) -> Result<bool> {
    const char* summary = git().commit_summary(commit);
    listed.push_back({author_time(commit, zone), summary != nullptr ? summary : "",
                      QUOR_TRY(paths_of(repo.get(), commit))});
    // Returning false stops the walk, so a count of 3 ends it right after the third commit is
    // listed.
    return listed.size() < count;
  }));
  return listed;
}

}  // namespace quor::history
