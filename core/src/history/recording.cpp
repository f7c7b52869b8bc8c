// Recording a change (quor/history/recording.hpp): which journal paths
// history records, the outside change before the command's own, and each
// path's new state read once from disk.
#include "quor/history/recording.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "history/repository.hpp"
#include "quor/utils/strings.hpp"

namespace quor::history {
namespace {

// Subject prefix for commits of changes made outside the command; both record_change and
// record_outside follow it with ": " and a summary of the paths.
constexpr std::string_view kOutside = "changes made outside quor";

// Only the last path component is given. ".x.tmp" and "index.lock" match, but "x.tmp" does not.
bool matches_scratch(std::string_view name) {
  // The storage's temporaries (.*.tmp) and every lock file (*.lock).
  return (name.starts_with('.') && name.ends_with(".tmp")) || name.ends_with(".lock");
}

// Never recorded: secret keys (public .pub keys travel), plugins' private
// state, and scratch files, as the ledger's .gitignore says.
bool ignored(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // `name` is the last component, so "keys/id_ed25519" and "keys/sub/id_x" are secret while
  // "keys/id_ed25519.pub" is recorded.
  bool secret_key = path.starts_with("keys/") && name.starts_with("id_") && !name.ends_with(".pub");
  return secret_key || path.starts_with("plugin_state/") || matches_scratch(name);
}

// Gives the ledger-relative path with '/' separators, or none for anything not recorded. `base`
// must already be absolute and normalised. The checks reject the ledger itself ("."), anything
// outside it (".."), an unrelatable path (empty), the .git folder and ignored files.
std::optional<std::string> inside(const std::filesystem::path& base,
                                  const std::filesystem::path& path) {
  std::string relative = std::filesystem::absolute(path).lexically_normal()
                             .lexically_relative(base).generic_string();
  if (relative.empty() || relative == "." || relative == ".." || relative.starts_with("../") ||
      relative == ".git" || relative.starts_with(".git/") || ignored(relative)) {
    return std::nullopt;
  }
  return relative;
}

// `path` as it is on disk now: its blob written, its mode and status; a
// missing file as removed.
Result<PathUpdate> from_disk(Repository& repo, const std::filesystem::path& ledger,
                             const std::string& path) {
  std::string full = (ledger / path).string();
  // The default is no blob, a plain file mode and no stat, which is what a missing path returns
  // and what counts as a removal.
  PathUpdate update{path, std::nullopt, 0100644, std::nullopt};
  struct stat st {};
  // lstat is used so that a symbolic link is recorded as itself and not as its target. ENOTDIR
  // covers a parent folder that is now a file.
  if (::lstat(full.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return update;
    return fail(ErrorCode::io, format("Cannot read {}: {}", full, std::strerror(errno)));
  }
  std::string data;
  if (S_ISLNK(st.st_mode)) {
    // The extra byte lets readlink report the link's full length. Its text carries no terminating
    // NUL, so the string is cut to `got` afterwards.
    data.resize(static_cast<size_t>(st.st_size) + 1);
    ssize_t got = ::readlink(full.c_str(), data.data(), data.size());
    if (got < 0) {
      return fail(ErrorCode::io, format("Cannot read {}: {}", full, std::strerror(errno)));
    }
    data.resize(static_cast<size_t>(got));
    // Git's symlink mode; the blob holds the link's target text.
    update.mode = 0120000;
  } else {
    // O_NOFOLLOW makes a link swapped in after lstat fail the open instead of being followed.
    // fstat then refreshes `st` from the opened file, for both the size and the index.
    int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      int why = fd < 0 ? errno : EISDIR;
      if (fd >= 0) ::close(fd);
      return fail(ErrorCode::io, format("Cannot read {}: {}", full, std::strerror(why)));
    }
    // A single pread of the size fstat reported; a shorter read means the file shrank meanwhile,
    // and this is an error.
    data.resize(static_cast<size_t>(st.st_size));
    ssize_t got = ::pread(fd, data.data(), data.size(), 0);
    ::close(fd);
    if (got != static_cast<ssize_t>(data.size())) {
      return fail(ErrorCode::io, format("Cannot read {}: it changed while read", full));
    }
    // Git keeps only two file modes; the owner's execute bit chooses 0100755.
    update.mode = (st.st_mode & S_IXUSR) ? 0100755 : 0100644;
  }
  Result<git_oid> blob = repo.write_blob(data);
  if (!blob) return fail(blob.error());
  update.blob = *blob;
  // The stat is kept so the index entry gets the file's times, device and inode.
  update.disk = st;
  return update;
}

// Stops at the first failure, and blobs already written for earlier paths stay in the object
// store.
Result<std::vector<PathUpdate>> read_paths(Repository& repo, const std::filesystem::path& ledger,
                                           const std::vector<std::string>& paths) {
  std::vector<PathUpdate> updates;
  for (const std::string& path : paths) {
    Result<PathUpdate> update = from_disk(repo, ledger, path);
    if (!update) return fail(update.error());
    updates.push_back(std::move(*update));
  }
  return updates;
}

Result<std::optional<CommitId>> commit_from_disk(Repository& repo,
                                                 const std::filesystem::path& ledger,
                                                 const std::vector<std::string>& paths,
                                                 std::string_view subject,
                                                 std::string_view action) {
  // No paths: nothing is read or committed, and the result is none.
  if (paths.empty()) return std::nullopt;
  Result<std::vector<PathUpdate>> updates = read_paths(repo, ledger, paths);
  if (!updates) return fail(updates.error());
  // The index first: when it cannot be written (a git running), nothing is
  // committed, and the next change records these files.
  if (Status indexed = repo.update_index(*updates); !indexed) return fail(indexed.error());
  return repo.commit(*updates, subject, action);
}

// What a written file held before the command, where that is not its
// recorded version; written as blobs.
Result<std::vector<PathUpdate>> edited_before(
    Repository& repo, const std::map<std::string, std::optional<std::string>>& written) {
  // For each path the journal's before-state is compared with HEAD's recorded blob. If both are
  // absent, or both have the same id, the path is skipped. Recorded but absent before gives a
  // removal (no blob). Otherwise the before bytes are written, and these updates always take mode
  // 0100644. blob_id only hashes, so unchanged files are never stored.
  std::vector<PathUpdate> edited;
  for (const auto& [path, before] : written) {
    std::optional<git_oid> was = repo.recorded(path);
    if (!before && !was) continue;
    if (before && was) {
      Result<git_oid> now = Repository::blob_id(*before);
      if (!now) return fail(now.error());
      if (raw_id(*was) == raw_id(*now)) continue;
    }
    PathUpdate update{path, std::nullopt, 0100644, std::nullopt};
    if (before) {
      Result<git_oid> blob = repo.write_blob(*before);
      if (!blob) return fail(blob.error());
      update.blob = *blob;
    }
    edited.push_back(std::move(update));
  }
  return edited;
}

Error context(Error error) {
  return std::move(error.context("Cannot record the change in history"));
}

}  // namespace

// Shows at most `limit` paths. For example, {"a","b","c","d"} with limit 2 gives "a, b and 2
// more".
std::string summarise(const std::vector<std::string>& paths, size_t limit) {
  std::string shown;
  for (size_t i = 0; i < paths.size() && i < limit; ++i) shown += (i ? ", " : "") + paths[i];
  if (paths.size() > limit) shown += format(" and {} more", paths.size() - limit);
  return shown;
}

// The map is sorted by relative path, and emplace keeps the first journal entry for a path. For a
// file written twice, {"a": "v1"} then {"a": "v2"} keeps "v1", the state before the command's
// first write.
std::map<std::string, std::optional<std::string>> recorded_paths(
    const std::filesystem::path& ledger, const std::vector<JournalEntry>& journal) {
  std::filesystem::path base = std::filesystem::absolute(ledger).lexically_normal();
  std::map<std::string, std::optional<std::string>> found;
  for (const JournalEntry& entry : journal) {
    if (std::optional<std::string> relative = inside(base, entry.path)) {
      found.emplace(*relative, entry.before);
    }
  }
  return found;
}

Result<std::optional<CommitId>> record_change(const std::filesystem::path& ledger,
                                              const std::vector<JournalEntry>& journal,
                                              std::string_view subject) {
  std::map<std::string, std::optional<std::string>> written = recorded_paths(ledger, journal);
  // No journal path lies inside the ledger, so the repository is not even opened.
  if (written.empty()) return std::nullopt;
  Result<Repository> repo = Repository::open(ledger);
  if (!repo) return fail(context(repo.error()));
  // The outside edits are found before the disk is read again, by comparing each path's
  // before-state with HEAD.
  Result<std::vector<PathUpdate>> edited = edited_before(*repo, written);
  if (!edited) return fail(context(edited.error()));
  std::vector<std::string> paths;
  for (const auto& [path, before] : written) paths.push_back(path);
  Result<std::vector<PathUpdate>> now = read_paths(*repo, ledger, paths);
  if (!now) return fail(context(now.error()));
  // The index takes the after-state before either commit. When it cannot be written, neither
  // commit is made.
  if (Status indexed = repo->update_index(*now); !indexed) return fail(context(indexed.error()));
  if (!edited->empty()) {
    std::vector<std::string> names;
    for (const PathUpdate& update : *edited) names.push_back(update.path);
    std::string outside = format("{}: {}", kOutside, summarise(names));
    // The outside change is committed first, under its own action, then the command's own commit
    // below.
    Result<std::optional<CommitId>> made = repo->commit(*edited, outside, "quor-outside");
    if (!made) return fail(context(made.error()));
  }
  Result<std::optional<CommitId>> made = repo->commit(*now, subject, "quor");
  if (!made) return fail(context(made.error()));
  return made;
}

Result<std::optional<CommitId>> commit_paths(const std::filesystem::path& ledger,
                                             const std::vector<std::string>& paths,
                                             std::string_view subject, std::string_view action) {
  // Same empty case as commit_from_disk, checked here too so the repository is not opened for
  // nothing.
  if (paths.empty()) return std::nullopt;
  Result<Repository> repo = Repository::open(ledger);
  if (!repo) return fail(context(repo.error()));
  Result<std::optional<CommitId>> made = commit_from_disk(*repo, ledger, paths, subject, action);
  if (!made) return fail(context(made.error()));
  return made;
}

Result<std::optional<CommitId>> record_outside(const std::filesystem::path& ledger,
                                               const std::vector<std::string>& paths) {
  return commit_paths(ledger, paths, format("{}: {}", kOutside, summarise(paths)),
                      "quor-outside");
}

// True when any journal file no longer holds its before-state, using each entry's path exactly as
// journalled. A file that cannot be opened counts as unchanged only when lstat says it is absent
// and it had no before-state. Any other open failure counts as a change, as does a file that now
// exists but had none.
bool changed_since(const std::vector<JournalEntry>& journal) {
  for (const JournalEntry& entry : journal) {
    std::ifstream in(entry.path, std::ios::binary);
    if (!in) {
      struct stat st {};
      bool absent = ::lstat(entry.path.c_str(), &st) != 0 && errno == ENOENT;
      if (!absent || entry.before) return true;
      continue;
    }
    std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!entry.before || *entry.before != now) return true;
  }
  return false;
}

}  // namespace quor::history
