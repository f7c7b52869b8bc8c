// Which change undo takes back, whether it may, and what it changes
// (undo_change in quor/history/undo.hpp); the commit itself is restore_paths'.
#include <algorithm>
#include <set>

#include "history/objects.hpp"
#include "history/undo_check.hpp"
#include "history/worktree.hpp"
#include "quor/history/changes.hpp"
#include "quor/history/undo.hpp"
#include "quor/utils/strings.hpp"

namespace quor::history {
namespace {

Error refused(std::string message) { return Error(ErrorCode::invalid_input, std::move(message)); }

// The newest change quor made that no undo has taken back yet.
Result<HeadMove> target(const std::vector<HeadMove>& moves) {
  std::set<std::string> undone;
  for (const HeadMove& move : moves) {
    if (move.action.starts_with("quor-undo ")) {
      undone.insert(move.action.substr(10));
    } else if (move.undoable() && !undone.contains(move.to)) {
      return move;
    }
  }
  return fail(refused("Nothing to undo"));
}

bool same_blob(const std::optional<git_oid>& a, const std::optional<git_oid>& b) {
  if (!a || !b) return a.has_value() == b.has_value();
  return git().oid_equal(&*a, &*b) == 1;
}

// The subject of the newest commit after `since` (reachable from `head`, not
// from `since`) that changed `path`: one that differs there from each of its
// parents. Empty when none is found.
Result<std::string> changed_by(git_repository* repo, const git_oid& head, const git_oid& since,
                               const std::string& path) {
  std::string subject;
  auto undone = [&](const git_oid& id) {  // already part of the change undone
    return git().oid_equal(&id, &since) == 1 || git().graph_descendant_of(repo, &since, &id) == 1;
  };
  QUOR_TRY_STATUS(walk_newest_first(repo, head, undone,
                                    [&](const git_oid& id, git_commit* commit) -> Result<bool> {
    Owned<git_tree> tree = QUOR_TRY(commit_tree_of(repo, id));
    std::optional<git_oid> here = blob_in(tree.get(), path);
    unsigned parents = git().commit_parentcount(commit);
    bool changed = parents > 0 || here.has_value();
    for (unsigned i = 0; i < parents && changed; ++i) {
      Owned<git_tree> before = QUOR_TRY(commit_tree_of(repo, *git().commit_parent_id(commit, i)));
      changed = !same_blob(blob_in(before.get(), path), here);
    }
    if (!changed) return true;
    const char* summary = git().commit_summary(commit);
    subject = summary != nullptr ? summary : "";
    return false;
  }));
  return subject;
}

Result<std::optional<std::string>> bytes_at(git_repository* repo, const git_tree* tree,
                                            const std::string& path) {
  std::optional<git_oid> blob = blob_in(tree, path);
  if (!blob) return std::optional<std::string>();
  return std::optional<std::string>(QUOR_TRY(blob_bytes(repo, *blob)));
}

// What undoing changes, file by file with a total, as `git diff --stat`
// words it: from the change's tree back to the one before it.
Result<std::string> diff_stat(git_repository* repo, const git_tree* after, const git_tree* before) {
  git_diff* raw = nullptr;
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  if (git().diff_tree_to_tree(&raw, repo, const_cast<git_tree*>(after),
                              const_cast<git_tree*>(before), &options) < 0) {
    return fail(git_error("Cannot compare the change's files"));
  }
  std::unique_ptr<git_diff, void (*)(git_diff*)> diff(raw, [](git_diff* p) { git().diff_free(p); });
  git_diff_stats* stats_raw = nullptr;
  if (git().diff_get_stats(&stats_raw, diff.get()) < 0) {
    return fail(git_error("Cannot count the change's lines"));
  }
  std::unique_ptr<git_diff_stats, void (*)(git_diff_stats*)> stats(
      stats_raw, [](git_diff_stats* p) { git().diff_stats_free(p); });
  git_buf buf{};
  constexpr size_t kWidth = 80;  // git's width for a stat that is not on a terminal
  if (git().diff_stats_to_buf(&buf, stats.get(), GIT_DIFF_STATS_FULL, kWidth) < 0) {
    return fail(git_error("Cannot count the change's lines"));
  }
  std::string text(buf.ptr, buf.size);
  git().buf_dispose(&buf);
  return text;
}

struct Plan {
  HeadMove change;
  Owned<git_tree> before;  // null: the change was the first commit
  Owned<git_tree> after;
  std::vector<std::string> paths;
};

// Refuses a change a later commit, or an edit not yet recorded, changed
// again: undoing it would take that back too.
Status check_later(git_repository* repo, const Plan& plan, const Head& head,
                   const std::vector<std::string>& edited) {
  Owned<git_tree> now = QUOR_TRY(commit_tree_of(repo, *head.id));
  git_oid since = QUOR_TRY(parse_id(plan.change.to));
  for (const std::string& path : plan.paths) {
    if (same_blob(blob_in(plan.after.get(), path), blob_in(now.get(), path))) continue;
    std::string by = QUOR_TRY(changed_by(repo, *head.id, since, path));
    return fail(refused(format("Cannot undo '{}': {} was changed since by '{}'", plan.change.what(),
                               path, by.empty() ? "another change" : by)));
  }
  std::vector<std::string> sorted = edited;
  std::sort(sorted.begin(), sorted.end());
  for (const std::string& path : sorted) {
    if (std::find(plan.paths.begin(), plan.paths.end(), path) == plan.paths.end()) continue;
    return fail(refused(format("Cannot undo '{}': {} was changed since by 'changes made outside "
                               "quor'",
                               plan.change.what(), path)));
  }
  return {};
}

}  // namespace

Result<UndoOutcome> undo_change(const std::filesystem::path& ledger, const UndoRequest& request) {
  Owned<git_repository> repo = QUOR_TRY(open_objects(ledger));
  Head head = QUOR_TRY(read_head(repo.get()));
  if (!head.id) return fail(refused("Nothing to undo"));
  Plan plan{QUOR_TRY(target(QUOR_TRY(head_moves(ledger)))), nullptr, nullptr, {}};
  if (plan.change.old) {
    plan.before = QUOR_TRY(commit_tree_of(repo.get(), QUOR_TRY(parse_id(*plan.change.old))));
  }
  plan.after = QUOR_TRY(commit_tree_of(repo.get(), QUOR_TRY(parse_id(plan.change.to))));
  plan.paths = QUOR_TRY(changed_paths(repo.get(), plan.before.get(), plan.after.get()));
  QUOR_TRY_STATUS(check_later(repo.get(), plan, head, request.dry_run ? request.edited
                                                                       : std::vector<std::string>{}));
  std::vector<Versions> versions;
  for (const std::string& path : plan.paths) {
    versions.push_back({path, QUOR_TRY(bytes_at(repo.get(), plan.before.get(), path)),
                        QUOR_TRY(bytes_at(repo.get(), plan.after.get(), path))});
  }
  QUOR_TRY_STATUS(check_keys(plan.change, versions));
  UndoOutcome outcome{plan.change.what(), plan.paths, "", remote_work(plan.change, versions), {}};
  if (!outcome.removed.empty() && !request.force && !request.dry_run) {
    return fail(refused(format(
        "Cannot undo 'sync': it would remove what another machine recorded, here and, at the "
        "next sync, there too: {}; 'quor undo --force' lists it all and undoes it anyway",
        summarise(outcome.removed, 3))));
  }
  outcome.diff = QUOR_TRY(diff_stat(repo.get(), plan.after.get(), plan.before.get()));
  if (request.dry_run) return outcome;
  outcome.commit = QUOR_TRY(restore_paths(ledger, plan.change.old, plan.paths,
                                          format("undo: {}", outcome.what),
                                          format("quor-undo {}", plan.change.to)));
  return outcome;
}

}  // namespace quor::history
