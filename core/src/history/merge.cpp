// The three-way merge of two commits' trees (quor/history/merge.hpp).
#include "quor/history/merge.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>

#include "history/objects.hpp"
#include "history/worktree.hpp"
#include "quor/history/ledger_files.hpp"
#include "quor/models/log_merge.hpp"
#include "quor/utils/strings.hpp"

namespace quor::history {
namespace {

// The prefix of every refusal and every error from merge_commits; `stopped` adds it only where it
// is not already there.
constexpr std::string_view kStopped = "Sync stopped, nothing changed: ";

// Two entries are equal only when both id and mode match, so a change of mode alone counts as a
// change.
struct Entry {
  git_oid id;
  git_filemode_t mode;
  bool operator==(const Entry& other) const {
    return mode == other.mode && git().oid_equal(&id, &other.id) == 1;
  }
};
using Listing = std::map<std::string, Entry>;

// A null tree stands for an absent side and gives an empty listing; the map keeps names sorted.
Listing listing(const git_tree* tree) {
  Listing out;
  if (tree == nullptr) return out;
  for (size_t i = 0, n = git().tree_entrycount(tree); i < n; ++i) {
    const git_tree_entry* entry = git().tree_entry_byindex(tree, i);
    out.emplace(git().tree_entry_name(entry),
                Entry{*git().tree_entry_id(entry), git().tree_entry_filemode(entry)});
  }
  return out;
}

// Both are false for an absent entry, so "not a blob" covers a folder and nothing alike.
bool is_tree(const std::optional<Entry>& e) { return e && e->mode == GIT_FILEMODE_TREE; }
bool is_blob(const std::optional<Entry>& e) { return e && e->mode != GIT_FILEMODE_TREE; }

// Searching from offset 5 for '/' rejects anything deeper, such as "logs/a/b.toml".
bool is_day_log(std::string_view path) {
  return path.starts_with("logs/") && path.ends_with(".toml") &&
         path.find('/', 5) == std::string_view::npos;
}

constexpr std::string_view kSpace = " \t\n\r\f\v";

// A reason on one line: runs of white space as one blank, none at the ends.
std::string one_line(std::string_view text) {
  // For example, "  a\n\tb  " becomes "a b".
  std::string out;
  for (size_t at = text.find_first_not_of(kSpace); at != std::string_view::npos;) {
    size_t end = std::min(text.find_first_of(kSpace, at), text.size());
    out += (out.empty() ? "" : " ") + std::string(text.substr(at, end - at));
    at = text.find_first_not_of(kSpace, end);
  }
  return out;
}

// Each side as text: "Cannot merge: their version is not valid UTF-8 (byte 12)".
Status check_text(std::string_view base, std::string_view ours, std::string_view theirs) {
  // The sides are checked in this order, and only the first one that fails is reported.
  std::pair<std::string_view, const char*> sides[] = {
      {base, "the common version"}, {ours, "our version"}, {theirs, "their version"}};
  for (const auto& [text, side] : sides) {
    if (std::optional<size_t> at = invalid_utf8_at(text)) {
      return fail(ErrorCode::invalid_input,
                  format("Cannot merge: {} is not valid UTF-8 (byte {})", side, *at));
    }
  }
  return {};
}

class TreeMerger {
 public:
  explicit TreeMerger(git_repository* repo) : repo_(repo) {}

  // Merges one folder's entries, `prefix` its path with a trailing "/".
  Status merge(const git_tree* base, const git_tree* ours, const git_tree* theirs,
               const std::string& prefix) {
    // The union of the names on all three sides; the map visits them in name order, and its int is
    // never read.
    Listing b = listing(base), o = listing(ours), t = listing(theirs);
    std::map<std::string, int> names;
    for (const Listing* side : {&b, &o, &t}) {
      for (const auto& [name, entry] : *side) names[name] = 0;
    }
    for (const auto& [name, unused] : names) {
      auto find = [&name](const Listing& side) -> std::optional<Entry> {
        auto it = side.find(name);
        return it == side.end() ? std::nullopt : std::optional<Entry>(it->second);
      };
      // An error stops the folder at once, while a path that cannot merge is only recorded in
      // stuck_ and the walk goes on.
      QUOR_TRY_STATUS(merge_entry(find(b), find(o), find(t), prefix + name));
    }
    return {};
  }

  std::vector<std::string> stuck() {
    std::sort(stuck_.begin(), stuck_.end());
    return stuck_;
  }
  // Empty when nothing is stuck. Otherwise it names the first stuck path in sorted order, with the
  // timesheet reason, else the reason merge_day recorded, else the generic one, and sums up the
  // rest.
  std::string refusal() {
    if (stuck_.empty()) return "";
    std::sort(stuck_.begin(), stuck_.end());
    const std::string& path = stuck_.front();
    std::string why = "it changed on both machines in ways that do not merge";
    if (path.starts_with("timesheets/")) {
      why = "it changed on both machines, and a signed timesheet is never merged as text";
    } else if (auto it = reasons_.find(path); it != reasons_.end()) {
      why = it->second;
    }
    std::string more;
    if (stuck_.size() > 1) {
      more = format(" (and {})", summarise({stuck_.begin() + 1, stuck_.end()}));
    }
    return format("{}{}{} cannot be merged: {}", kStopped, path, more, why);
  }

  // Applies each recorded edit on top of `ours` as an upsert or a removal. The update paths point
  // into edits_, so no edit may be added while `edits` is in use.
  Result<git_oid> write(const git_tree* ours) {
    std::vector<git_tree_update> edits;
    for (const Edit& edit : edits_) {
      git_tree_update update{};
      update.action = edit.entry ? GIT_TREE_UPDATE_UPSERT : GIT_TREE_UPDATE_REMOVE;
      if (edit.entry) {
        update.id = edit.entry->id;
        update.filemode = edit.entry->mode;
      }
      update.path = edit.path.c_str();
      edits.push_back(update);
    }
    git_oid id;
    // libgit2 only reads the base tree, though its parameter is not const.
    if (git().tree_create_updated(&id, repo_, const_cast<git_tree*>(ours), edits.size(),
                                  edits.data()) < 0) {
      return fail(git_error("Cannot build the merged tree"));
    }
    return id;
  }
  std::vector<std::string>& notes() { return notes_; }

 private:
  struct Edit {
    std::string path;
    std::optional<Entry> entry;  // none: removed
  };

  Status merge_entry(const std::optional<Entry>& b, const std::optional<Entry>& o,
                     const std::optional<Entry>& t, const std::string& path) {
    // Absent compares equal to absent, so a file removed on both sides, or present only in ours,
    // needs nothing, and one added only by theirs is taken by the next branch.
    if (o == t || b == t) return {};  // ours already holds the outcome
    if (b == o) {                     // only theirs changed it
      edits_.push_back({path, t});
      return {};
    }
    // Folders (one side may have removed one): what differs beneath is named.
    if (!is_blob(b) && !is_blob(o) && !is_blob(t)) return merge_folder(b, o, t, path);
    // Text merge only for a day log that is a file on both sides over no base or a file base. A
    // file against a folder, a removal against a change, or any other file changed on both sides
    // becomes stuck.
    if (is_blob(o) && is_blob(t) && !is_tree(b) && is_day_log(path)) return merge_day(b, *o, *t, path);
    stuck_.push_back(path);
    return {};
  }

  Status merge_folder(const std::optional<Entry>& b, const std::optional<Entry>& o,
                      const std::optional<Entry>& t, const std::string& path) {
    // The Owned trees live until the recursive merge returns; an absent side stays null, which
    // listing reads as empty.
    Owned<git_tree> trees[3];
    const std::optional<Entry>* sides[3] = {&b, &o, &t};
    for (int i = 0; i < 3; ++i) {
      if (!*sides[i]) continue;  // absent: an empty folder
      Result<Owned<git_tree>> found = find_tree(repo_, (*sides[i])->id);
      if (!found) return fail(found.error());
      trees[i] = std::move(*found);
    }
    return merge(trees[0].get(), trees[1].get(), trees[2].get(), path + "/");
  }

  // A day both sides changed (or both added: no common version).
  Status merge_day(const std::optional<Entry>& b, const Entry& o, const Entry& t,
                   const std::string& path) {
    // The base stays empty when both sides added the day.
    std::string base;
    if (b) base = QUOR_TRY(blob_bytes(repo_, b->id));
    std::string ours = QUOR_TRY(blob_bytes(repo_, o.id));
    std::string theirs = QUOR_TRY(blob_bytes(repo_, t.id));
    TrackerMap trackers;
    // Ours is read first and emplace keeps the first name for an id, so our comment wins when both
    // name the same tracker.
    add_tracker_comments(ours, trackers);
    add_tracker_comments(theirs, trackers);
    // A UTF-8 or merge failure inside this lambda makes the path stuck, with its reason, instead
    // of failing the whole merge; an error reading a blob above still fails it.
    Result<LogFileMerge> merged = [&]() -> Result<LogFileMerge> {
      QUOR_TRY_STATUS(check_text(base, ours, theirs));
      return merge_log_files(base, ours, theirs, trackers);
    }();
    if (!merged) {
      stuck_.push_back(path);
      reasons_[path] = one_line(merged.error().outermost());
      return {};
    }
    git_oid id;
    if (git().blob_create_from_buffer(&id, repo_, merged->text.data(), merged->text.size()) < 0) {
      return fail(git_error(format("Cannot store the merged {}", path)));
    }
    for (const std::string& report : merged->reports) notes_.push_back(path + ": " + one_line(report));
    edits_.push_back({path, Entry{id, GIT_FILEMODE_BLOB}});
    return {};
  }

  git_repository* repo_;
  std::deque<Edit> edits_;  // stable: the updates point into their paths
  // Paths that could not merge, the reasons merge_day gave for some of them, and reports from
  // merges that succeeded.
  std::vector<std::string> stuck_;
  std::map<std::string, std::string> reasons_;
  std::vector<std::string> notes_;
};

// The tree of the common ancestor: none for histories that never met, the
// merge of two ancestors where there are several (each side merged the
// other's work at once), the first of them should that merge stop.
Result<Owned<git_tree>> base_tree(git_repository* repo, const git_oid& ours, const git_oid& theirs,
                                  int depth);

// The merged tree is written on top of ours even when paths are stuck; `stuck` and `refusal` tell
// the caller, and `paths` lists what differs from our tree.
Result<TreeMerge> merge_ids(git_repository* repo, const git_oid& ours, const git_oid& theirs,
                            int depth) {
  // Both read first: libgit2's search for the common ancestor leaks on an id
  // that names no commit.
  Result<Owned<git_tree>> our_tree = commit_tree_of(repo, ours);
  if (!our_tree) return fail(our_tree.error());
  Result<Owned<git_tree>> their_tree = commit_tree_of(repo, theirs);
  if (!their_tree) return fail(their_tree.error());
  Result<Owned<git_tree>> base = base_tree(repo, ours, theirs, depth);
  if (!base) return fail(base.error());
  TreeMerger merger(repo);
  QUOR_TRY_STATUS(merger.merge(base->get(), our_tree->get(), their_tree->get(), ""));
  git_oid tree_id = QUOR_TRY(merger.write(our_tree->get()));
  Owned<git_tree> tree = QUOR_TRY(find_tree(repo, tree_id));
  std::vector<std::string> paths = QUOR_TRY(changed_paths(repo, our_tree->get(), tree.get()));
  return TreeMerge{oid_text(tree_id), std::move(paths), std::move(merger.notes()), merger.stuck(),
                   merger.refusal()};
}

Result<Owned<git_tree>> base_tree(git_repository* repo, const git_oid& ours, const git_oid& theirs,
                                  int depth) {
  git_oidarray bases{};
  // GIT_ENOTFOUND means the histories share no commit; the null tree then serves as an empty base,
  // so every file counts as added.
  int found = git().merge_bases(&bases, repo, &ours, &theirs);
  if (found < 0) {
    git().oidarray_dispose(&bases);
    if (found == GIT_ENOTFOUND) return Owned<git_tree>();
    return fail(git_error("Cannot find where the two histories met"));
  }
  std::vector<git_oid> ids(bases.ids, bases.ids + bases.count);
  git().oidarray_dispose(&bases);
  constexpr int kDeepest = 8;
  // Only the first two bases are merged into the base, at most eight levels down. If that merge
  // fails or leaves stuck paths, the first base is used instead.
  if (ids.size() > 1 && depth < kDeepest) {
    Result<TreeMerge> virtual_base = merge_ids(repo, ids[0], ids[1], depth + 1);
    if (virtual_base && virtual_base->stuck.empty()) {
      return find_tree(repo, QUOR_TRY(parse_id(virtual_base->tree)));
    }
  }
  return commit_tree_of(repo, ids.front());
}

}  // namespace

// Reads lines shaped `"id", # name`, optionally after `trackers =`, and maps each id to its
// comment, trimmed. For example `trackers = "abc" # Client ` gives abc → "Client". Only one space
// or tab after '#' is dropped, and an id already in `names` is kept.
void add_tracker_comments(std::string_view text, TrackerMap& names) {
  auto skip_space = [](std::string_view s) {
    size_t at = s.find_first_not_of(" \t\f\v\r");
    return at == std::string_view::npos ? std::string_view() : s.substr(at);
  };
  for (size_t at = 0; at < text.size();) {
    // Lines end at either '\r' or '\n', so a "\r\n" pair leaves an empty line in between, which is
    // skipped.
    size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    std::string_view rest = skip_space(text.substr(at, end - at));
    at = end + 1;
    if (rest.starts_with("trackers")) {
      std::string_view after = skip_space(rest.substr(8));
      if (after.starts_with('=')) rest = skip_space(after.substr(1));
    }
    if (!rest.starts_with('"')) continue;
    size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) continue;
    std::string_view id = rest.substr(1, close - 1);
    if (id.find('\\') != std::string_view::npos) continue;  // an escaped id is never a plain name
    rest = rest.substr(close + 1);
    if (rest.starts_with(',')) rest.remove_prefix(1);
    rest = skip_space(rest);
    if (!rest.starts_with('#')) continue;
    rest.remove_prefix(1);
    if (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) rest.remove_prefix(1);
    size_t last = rest.find_last_not_of(" \t\f\v\r");
    names.emplace(std::string(id),
                  std::string(rest.substr(0, last == std::string_view::npos ? 0 : last + 1)));
  }
}

Result<TreeMerge> merge_commits(const std::filesystem::path& ledger, std::string_view ours,
                                std::string_view theirs) {
  // Returns the error unchanged when its outermost message already begins with kStopped.
  auto stopped = [](Error error) {
    std::string outer = error.outermost();
    if (outer.starts_with(kStopped)) return error;
    return std::move(error.context(std::string(kStopped) + outer));
  };
  Result<git_oid> our_id = parse_id(ours);
  if (!our_id) return fail(stopped(our_id.error()));
  Result<git_oid> their_id = parse_id(theirs);
  if (!their_id) return fail(stopped(their_id.error()));
  Result<Owned<git_repository>> repo = open_objects(ledger);
  if (!repo) return fail(stopped(repo.error()));
  Result<TreeMerge> merged = merge_ids(repo->get(), *our_id, *their_id, 0);
  if (!merged) return fail(stopped(merged.error()));
  return merged;
}

Result<CommitId> commit_merge(const std::filesystem::path& ledger, std::string_view tree,
                              std::string_view ours, std::string_view theirs,
                              std::string_view subject) {
  Owned<git_repository> repo = QUOR_TRY(open_objects(ledger));
  // The parents are ours first, then theirs.
  std::vector<git_oid> parents{QUOR_TRY(parse_id(ours)), QUOR_TRY(parse_id(theirs))};
  git_oid made = QUOR_TRY(make_commit(repo.get(), ledger, QUOR_TRY(parse_id(tree)), parents, subject));
  return oid_text(made);
}

}  // namespace quor::history
