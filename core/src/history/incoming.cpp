// What a sync would bring in (history/incoming.hpp).
#include "history/incoming.hpp"

#include <algorithm>

#include "history/objects.hpp"
#include "quor/history/ledger_files.hpp"
#include "quor/models/config.hpp"
#include "quor/models/log_merge.hpp"
#include "quor/utils/strings.hpp"
#include "quor/utils/toml_table.hpp"

namespace quor::history {
namespace {

// Deleter for the revwalk, so commits_between frees it on every return once revwalk_new has
// succeeded, the failing ones included.
struct WalkFree {
  void operator()(git_revwalk* p) const { git().revwalk_free(p); }
};

// The entries of a tree (null: none) in its order, git's: by name, a
// folder's name read as if it ended in "/".
struct Entries {
  const git_tree* tree;
  // `at` is the cursor walk_added moves forward. `count` is 0 for a null tree, so current() is
  // null at once and a missing tree reads as empty.
  size_t at = 0, count = 0;
  explicit Entries(const git_tree* t) : tree(t), count(t ? git().tree_entrycount(t) : 0) {}
  const git_tree_entry* current() const {
    return at < count ? git().tree_entry_byindex(tree, at) : nullptr;
  }
};

// The mode as a plain number, to compare with the GIT_FILEMODE_* constants.
uint32_t mode_of(const git_tree_entry* entry) {
  return static_cast<uint32_t>(git().tree_entry_filemode(entry));
}

// git's order of two entries' names, as its trees are sorted.
int tree_order(const git_tree_entry* a, const git_tree_entry* b) {
  std::string_view x = git().tree_entry_name(a), y = git().tree_entry_name(b);
  size_t common = std::min(x.size(), y.size());
  if (int c = x.substr(0, common).compare(y.substr(0, common)); c != 0) return c;
  // When one name starts the other, the byte after the shared part decides. That is the longer
  // name's next byte, against '/' for a folder whose name has ended or 0 for anything else. Folder
  // "a" against file "a.b": '/' (47) minus '.' (46) is 1, so the folder sorts after "a.b". File
  // "a" gives 0 and sorts before both.
  auto next = [common](std::string_view name, const git_tree_entry* e) -> int {
    if (name.size() > common) return static_cast<unsigned char>(name[common]);
    return mode_of(e) == GIT_FILEMODE_TREE ? '/' : 0;
  };
  // Zero only for equal names of the same kind. A file and a folder sharing a name differ by 0
  // against '/', so walk_added treats them as different entries.
  return next(x, a) - next(y, b);
}

// The file entries of `after` that `before` (null: empty) lacks or holds
// otherwise, folders walked into.
Status walk_added(git_repository* repo, const git_tree* before, const git_tree* after,
                  const std::string& prefix, std::vector<Added>& out) {
  // A merge walk over two sorted trees. `old` only ever moves forward, so each tree is read once
  // at this level.
  Entries old(before), now(after);
  for (; now.at < now.count; ++now.at) {
    const git_tree_entry* entry = now.current();
    while (old.current() != nullptr && tree_order(old.current(), entry) < 0) ++old.at;
    const git_tree_entry* previous = old.current();
    // An older entry is kept only when it has the same name and kind as the current one. Entries
    // that only `before` holds are passed over and never reported.
    if (previous != nullptr && tree_order(previous, entry) != 0) previous = nullptr;
    uint32_t mode = mode_of(entry);
    // Same mode and same id means unchanged. For a folder, the whole subtree is skipped without
    // being opened.
    if (previous != nullptr && mode_of(previous) == mode &&
        git().oid_equal(git().tree_entry_id(previous), git().tree_entry_id(entry)) == 1) {
      continue;
    }
    // `prefix` holds the enclosing folders with a trailing "/", so paths come out whole, like
    // "logs/x.toml".
    std::string path = prefix + git().tree_entry_name(entry);
    if (mode == GIT_FILEMODE_TREE) {
      Owned<git_tree> under = QUOR_TRY(find_tree(repo, *git().tree_entry_id(entry)));
      Owned<git_tree> under_before;
      // A folder that is new (no old folder) is walked against nothing, so every file under it is
      // reported.
      if (previous != nullptr && mode_of(previous) == GIT_FILEMODE_TREE) {
        under_before = QUOR_TRY(find_tree(repo, *git().tree_entry_id(previous)));
      }
      QUOR_TRY_STATUS(walk_added(repo, under_before.get(), under.get(), path + "/", out));
    } else {
      // Anything that is not a folder, including links and gitlinks, is recorded with its own mode
      // and blob id.
      out.push_back({std::move(path), mode, *git().tree_entry_id(entry)});
    }
  }
  return {};
}

// Strips ASCII whitespace at both ends. Empty or all-blank text gives "". For example, "  tz "
// becomes "tz".
std::string trimmed(std::string_view text) {
  size_t first = text.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(" \t\r\n\v\f") - first + 1));
}

// The text's lines as Python's str.splitlines() cuts them (ASCII breaks).
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  for (size_t start = 0; start < text.size();) {
    // Any of CR, LF, VT, FF or 0x1c to 0x1e ends a line. A break at the very end adds no empty
    // last line, because the loop stops at the text's end.
    size_t end = std::min(text.find_first_of("\r\n\v\f\x1c\x1d\x1e", start), text.size());
    out.push_back(text.substr(start, end - start));
    // CRLF counts as one break. "a\r\nb\n" gives ["a", "b"], and "a\n\nb" gives ["a", "", "b"].
    start = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
  }
  return out;
}

// " (key timezone)" for a reading that stopped at a line holding a key the
// reason does not name already.
std::string key_at(std::string_view text, const std::string& why) {
  size_t at = why.find("at line ");
  if (at == std::string::npos) return "";
  // The number starts right after the 8 characters of "at line ".
  size_t line = 0, digits = at + 8;
  for (; digits < why.size() && why[digits] >= '0' && why[digits] <= '9'; ++digits) {
    line = line * 10 + static_cast<size_t>(why[digits] - '0');
  }
  std::vector<std::string_view> lines = lines_of(text);
  if (digits == at + 8 || line == 0 || line > lines.size()) return "";
  std::string_view found = lines[line - 1];
  size_t equals = found.find('=');
  if (equals == std::string_view::npos) return "";
  std::string key = trimmed(found.substr(0, equals));
  if (key.empty() || why.find(key) != std::string::npos) return "";
  return format(" (key {})", key);
}

// The core's refusal to read one file as its kind is read, or none.
std::optional<std::string> reading_refusal(const std::string& path, std::string_view text) {
  if (path.starts_with("logs/")) {
    // The merge's reading of one side: merged with itself, a log changes
    // nothing, so only a refusal can come of it.
    Result<LogFileMerge> read = merge_log_files("", text, text, {});
    // Only the outermost message of the error is kept, as the reason.
    if (!read) return read.error().outermost();
    return std::nullopt;
  }
  // Any other file only has to read as TOML. config.toml must also build a Config.
  Result<TomlTable> table = read_toml_table(text);
  if (!table) return table.error().outermost();
  if (path == "config.toml") {
    // Read as every command reads it: one that does not would stop them all.
    Result<Config> config = Config::from_table(*table);
    if (!config) return config.error().outermost();
  }
  return std::nullopt;
}

// The date a day log holds when it is not the one its name says (the core
// never reads a day file holding another date), or none.
std::optional<std::string> other_date(const std::string& path, std::string_view text) {
  if (!path.starts_with("logs/")) return std::nullopt;
  Result<TomlTable> table = read_toml_table(text);
  // A file that does not read is reading_refusal's to report, not this function's.
  if (!table) return std::nullopt;
  std::optional<TomlTable::Setting> held = table->setting("date");
  // A missing date is shown as "None", so it never equals the name.
  std::string shown = held ? held->shown : "None";
  if (shown.size() >= 2 && (shown.front() == '\'' || shown.front() == '"')) {
    shown = shown.substr(1, shown.size() - 2);
  }
  // Drops the 5 characters of "logs/" and of ".toml", so "logs/x.toml" must hold x.
  // content_refusal calls this only for paths ending in ".toml".
  if (shown == path.substr(5, path.size() - 10)) return std::nullopt;
  return shown;
}

std::string without_prefix(std::string text, std::string_view prefix) {
  // Removes the prefix once, only when the text starts with it.
  if (text.starts_with(prefix)) text.erase(0, prefix.size());
  return text;
}

}  // namespace

Result<std::vector<git_oid>> commits_between(git_repository* repo,
                                             const std::optional<git_oid>& from,
                                             const git_oid& to) {
  git_revwalk* raw = nullptr;
  if (git().revwalk_new(&raw, repo) < 0) return fail(git_error("Cannot walk the history"));
  std::unique_ptr<git_revwalk, WalkFree> walk(raw);
  // Topological order reversed puts parents before children, which is oldest first.
  git().revwalk_sorting(walk.get(), GIT_SORT_TOPOLOGICAL | GIT_SORT_REVERSE);
  if (git().revwalk_push(walk.get(), &to) < 0 ||
      (from && git().revwalk_hide(walk.get(), &*from) < 0)) {
    return fail(git_error("Cannot walk the history"));
  }
  std::vector<git_oid> out;
  git_oid id;
  int step = 0;
  while ((step = git().revwalk_next(&id, walk.get())) == 0) out.push_back(id);
  // revwalk_next gives 0 for each commit and GIT_ITEROVER at the end. Anything else is a failure.
  if (step != GIT_ITEROVER) return fail(git_error("Cannot walk the history"));
  return out;
}

Result<bool> is_ancestor(git_repository* repo, const git_oid& a, const git_oid& b) {
  // graph_descendant_of does not count a commit as its own descendant, so equal ids are settled
  // first.
  if (git().oid_equal(&a, &b) == 1) return true;
  // Asks whether `b` descends from `a`. A negative result is an error, not a no.
  int found = git().graph_descendant_of(repo, &b, &a);
  if (found < 0) return fail(git_error("Cannot compare the two histories"));
  return found == 1;
}

Result<std::vector<Added>> added_entries(git_repository* repo, const std::optional<git_oid>& from,
                                         const git_oid& to) {
  std::vector<Added> out;
  // Each commit is compared with its first parent only, and a root commit with an empty tree. A
  // path changed by several commits appears once per commit, in commit order.
  for (const git_oid& id : QUOR_TRY(commits_between(repo, from, to))) {
    Owned<git_commit> commit = QUOR_TRY(find_commit(repo, id));
    Owned<git_tree> parent;
    if (git().commit_parentcount(commit.get()) > 0) {
      parent = QUOR_TRY(commit_tree_of(repo, *git().commit_parent_id(commit.get(), 0)));
    }
    Owned<git_tree> tree = QUOR_TRY(commit_tree_of(repo, id));
    QUOR_TRY_STATUS(walk_added(repo, parent.get(), tree.get(), "", out));
  }
  return out;
}

Result<std::vector<Added>> tree_entries(git_repository* repo, const git_oid& commit) {
  std::vector<Added> out;
  Owned<git_tree> tree = QUOR_TRY(commit_tree_of(repo, commit));
  // Against no tree at all, every file entry is reported.
  QUOR_TRY_STATUS(walk_added(repo, nullptr, tree.get(), "", out));
  return out;
}

Result<std::optional<std::string>> first_refusal(git_repository* repo,
                                                 const std::vector<Added>& entries) {
  for (const Added& entry : entries) {
    std::optional<std::string> why = entry_refusal(entry.mode, entry.path);
    // The content is checked only when mode and name pass and the path has one fixed content. The
    // blob is then read and compared byte for byte.
    if (std::optional<std::string_view> exact = exact_content(entry.path); !why && exact) {
      if (QUOR_TRY(blob_bytes(repo, entry.blob)) != *exact) {
        why = entry.path + " differs from the one quor writes";
      }
    }
    // Stops at the first refused entry. The entries after it are not read.
    if (why) return why;
  }
  return std::optional<std::string>();
}

std::optional<std::string> content_refusal(const std::string& path, std::string_view data) {
  // Only TOML files are judged here. Any other path gets no refusal.
  if (!path.ends_with(".toml")) return std::nullopt;
  std::string shown = shown_utf8(path);
  // UTF-8 is checked first, so the readers only ever see valid text. The number given is the
  // offset of the first bad byte.
  if (std::optional<size_t> at = invalid_utf8_at(data)) {
    return format("{} is not valid UTF-8 (byte {})", shown, *at);
  }
  std::optional<std::string> refused = reading_refusal(path, data);
  if (!refused) {
    // The date is checked only for a file that reads.
    std::optional<std::string> date = other_date(path, data);
    if (date) return format("{} holds the date {}", shown, *date);
    return std::nullopt;
  }
  // The longer prefix goes first. Removing "Cannot merge: " first would leave "our version ..."
  // behind.
  std::string why =
      without_prefix(without_prefix(*refused, "Cannot merge: our version "), "Cannot merge: ");
  why += key_at(data, why);
  // A reason that starts with a capital follows the path after a colon, as in "x.toml: Expected
  // ...". Any other reason continues the path as one sentence, as in "x.toml is not ...".
  bool upper = !why.empty() && why.front() >= 'A' && why.front() <= 'Z';
  return upper ? format("{}: {}", shown, why) : format("{} {}", shown, why);
}

Result<std::optional<std::string>> arrivals_refusal(git_repository* repo,
                                                    const std::optional<git_oid>& old,
                                                    const git_oid& to) {
  Owned<git_tree> before;
  // With no `old`, the tree before is null, so every file of `to` counts as written.
  if (old) before = QUOR_TRY(commit_tree_of(repo, *old));
  Owned<git_tree> after = QUOR_TRY(commit_tree_of(repo, to));
  std::vector<Added> written;  // what the move writes: removed files aside
  QUOR_TRY_STATUS(walk_added(repo, before.get(), after.get(), "", written));
  for (const Added& file : written) {
    // Other files are skipped before their blob is read.
    if (!file.path.ends_with(".toml")) continue;
    std::string data = QUOR_TRY(blob_bytes(repo, file.blob));
    if (std::optional<std::string> why = content_refusal(file.path, data)) return why;
  }
  return std::optional<std::string>();
}

}  // namespace quor::history
