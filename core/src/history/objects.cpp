// Reading history objects by id (history/objects.hpp).
#include "history/objects.hpp"

#include <map>
#include <queue>
#include <set>

#include "quor/utils/strings.hpp"

namespace quor::history {

// The error quotes the text exactly as it was given.
Result<git_oid> parse_id(std::string_view text) {
  std::optional<git_oid> id = oid_from_hex(text);
  if (!id) return fail(ErrorCode::invalid_input, format("Not a commit id: '{}'", text));
  return *id;
}

Result<Owned<git_repository>> open_objects(const std::filesystem::path& ledger) {
  git_repository* raw = nullptr;
  std::string where = ledger.string();
  // GIT_REPOSITORY_OPEN_NO_SEARCH makes libgit2 open `ledger` itself and stops it from searching
  // parent folders for a repository.
  if (git().repository_open(&raw, where.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) < 0) {
    return fail(git_error(format("Cannot open the history of {}", where)));
  }
  return Owned<git_repository>(raw);
}

Result<Owned<git_commit>> find_commit(git_repository* repo, const git_oid& id) {
  git_commit* raw = nullptr;
  if (git().commit_lookup(&raw, repo, &id) < 0) {
    return fail(git_error(format("Cannot read the commit {}", oid_text(id))));
  }
  return Owned<git_commit>(raw);
}

Result<Owned<git_tree>> commit_tree_of(git_repository* repo, const git_oid& id) {
  // A failed commit lookup is passed on with its own error; only a failure to read the tree gets
  // the tree message.
  Result<Owned<git_commit>> commit = find_commit(repo, id);
  if (!commit) return fail(commit.error());
  git_tree* raw = nullptr;
  if (git().commit_tree(&raw, commit->get()) < 0) {
    return fail(git_error(format("Cannot read the tree of {}", oid_text(id))));
  }
  return Owned<git_tree>(raw);
}

Result<Owned<git_tree>> find_tree(git_repository* repo, const git_oid& id) {
  git_tree* raw = nullptr;
  if (git().tree_lookup(&raw, repo, &id) < 0) {
    return fail(git_error(format("Cannot read the tree {}", oid_text(id))));
  }
  return Owned<git_tree>(raw);
}

namespace {

// `entry` belongs to the tree it came from and is valid only while that tree is alive.
struct Named {
  const git_tree_entry* entry;
  std::string name;
};

std::vector<Named> entries(const git_tree* tree) {
  std::vector<Named> out;
  // A null tree yields no entries, which is how a missing side is compared as an empty folder.
  if (tree == nullptr) return out;
  for (size_t i = 0, n = git().tree_entrycount(tree); i < n; ++i) {
    const git_tree_entry* entry = git().tree_entry_byindex(tree, i);
    out.push_back({entry, git().tree_entry_name(entry)});
  }
  return out;
}

bool folder(const git_tree_entry* entry) {
  // A null entry, meaning the name is absent on that side, counts as not a folder.
  return entry != nullptr && git().tree_entry_type(entry) == GIT_OBJECT_TREE;
}

Status walk_changes(git_repository* repo, const git_tree* a, const git_tree* b,
                    const std::string& prefix, std::vector<std::string>& out);

// One name of both folders: the path itself, or what differs beneath it.
Status entry_changes(git_repository* repo, const git_tree_entry* a, const git_tree_entry* b,
                     const std::string& path, std::vector<std::string>& out) {
  // Entries with the same mode and id have identical contents below them, so the subtrees are
  // never read.
  if (a != nullptr && b != nullptr && git().tree_entry_filemode(a) == git().tree_entry_filemode(b) &&
      git().oid_equal(git().tree_entry_id(a), git().tree_entry_id(b)) == 1) {
    return {};
  }
  Owned<git_tree> under_a, under_b;
  // Only a side that is a folder gets its tree loaded; a file side or a missing side leaves its
  // slot null.
  for (auto [entry, tree] : {std::pair{a, &under_a}, std::pair{b, &under_b}}) {
    if (!folder(entry)) continue;
    Result<Owned<git_tree>> found = find_tree(repo, *git().tree_entry_id(entry));
    if (!found) return fail(found.error());
    *tree = std::move(*found);
  }
  bool file_a = a != nullptr && !folder(a), file_b = b != nullptr && !folder(b);
  // The path is recorded when either side is a file. Example: if `a` has a folder "docs" and `b`
  // has a file "docs", then "docs" is recorded, and the walk below compares a's folder against
  // nothing, reporting each file under it.
  if (file_a || file_b) out.push_back(path);
  if (under_a || under_b) return walk_changes(repo, under_a.get(), under_b.get(), path + "/", out);
  return {};
}

Status walk_changes(git_repository* repo, const git_tree* a, const git_tree* b,
                    const std::string& prefix, std::vector<std::string>& out) {
  // The map joins the names of both folders, leaving null on the side where a name is missing.
  // Because std::map iterates in name order, paths come out depth-first and sorted by name within
  // each folder.
  std::vector<Named> left = entries(a), right = entries(b);
  std::map<std::string, std::pair<const git_tree_entry*, const git_tree_entry*>> names;
  for (const Named& n : left) names[n.name].first = n.entry;
  for (const Named& n : right) names[n.name].second = n.entry;
  for (const auto& [name, pair] : names) {
    QUOR_TRY_STATUS(entry_changes(repo, pair.first, pair.second, prefix + name, out));
  }
  return {};
}

}  // namespace

Result<std::vector<std::string>> changed_paths(git_repository* repo, const git_tree* a,
                                               const git_tree* b) {
  std::vector<std::string> out;
  QUOR_TRY_STATUS(walk_changes(repo, a, b, "", out));
  return out;
}

Result<std::string> blob_bytes(git_repository* repo, const git_oid& id) {
  git_blob* raw = nullptr;
  if (git().blob_lookup(&raw, repo, &id) < 0) {
    return fail(git_error(format("Cannot read the file {}", oid_text(id))));
  }
  // The bytes are copied into the returned string before the unique_ptr frees the blob.
  std::unique_ptr<git_blob, void (*)(git_blob*)> blob(raw, [](git_blob* p) { git().blob_free(p); });
  const auto* data = static_cast<const char*>(git().blob_rawcontent(blob.get()));
  return std::string(data, static_cast<size_t>(git().blob_rawsize(blob.get())));
}

namespace {

// priority_queue pops the greatest element, so the latest `time` comes first. Among equal times,
// the smaller `order`, meaning the one queued first, comes first. Example: two commits at time 5
// queued as 0 and 1 pop as 0, then 1.
struct Queued {
  int64_t time;
  uint64_t order;
  git_oid id;
  bool operator<(const Queued& other) const {
    return time != other.time ? time < other.time : order > other.order;
  }
};

}  // namespace

Status walk_newest_first(git_repository* repo, const git_oid& head, const SkipCommit& skip,
                         const VisitCommit& visit) {
  std::priority_queue<Queued> queue;
  std::set<std::string> seen;
  uint64_t order = 0;
  auto enqueue = [&](const git_oid& id) -> Status {
    // A commit is marked seen when it is queued, not when it is visited, so a commit with two
    // children is queued only once. A skipped commit is also marked seen, so `skip` runs at most
    // once for each commit.
    if (!seen.insert(oid_text(id)).second || (skip && skip(id))) return {};
    Owned<git_commit> commit = QUOR_TRY(find_commit(repo, id));
    // The commit is looked up here only to read its time, and looked up again when it is popped.
    queue.push({git().commit_time(commit.get()), order++, id});
    return {};
  };
  QUOR_TRY_STATUS(enqueue(head));
  while (!queue.empty()) {
    git_oid id = queue.top().id;
    queue.pop();
    Owned<git_commit> commit = QUOR_TRY(find_commit(repo, id));
    // If `visit` returns false, the walk ends with success; if `visit` fails, its error is
    // returned.
    if (!QUOR_TRY(visit(id, commit.get()))) return {};
    for (unsigned i = 0, n = git().commit_parentcount(commit.get()); i < n; ++i) {
      QUOR_TRY_STATUS(enqueue(*git().commit_parent_id(commit.get(), i)));
    }
  }
  return {};
}

}  // namespace quor::history
