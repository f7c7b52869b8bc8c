// HEAD and its branch without libgit2 (history/plain_refs.hpp). The shape is
// checked from what the repository holds, never assumed: a git folder (not
// a .git file), a version 0 or 1 configuration with no extension, not bare,
// reflogs left to git's default for a work tree, neither shared permissions
// nor fsync settings, no alternates or linked worktrees, no reftable, and
// the branch not packed.
#include "history/plain_refs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "history/config_text.hpp"
#include "history/loose_read.hpp"
#include "history/pieces.hpp"
#include "quor/utils/strings.hpp"

namespace quor::history {
namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// Settings that change how objects or refs are written, or what a
// repository is; any of them set sends the change to libgit2.
bool plain_config(const std::vector<ConfigEntry>& entries) {
  for (const auto& [key, value] : entries) {
    if (key.starts_with("extensions.") || key == "core.sharedrepository" ||
        key.starts_with("core.fsync") || key == "core.worktree") {
      return false;
    }
  }
  std::optional<std::string> version = config_value(entries, "core.repositoryformatversion");
  if (version && *version != "0" && *version != "1") return false;
  std::optional<std::string> bare = config_value(entries, "core.bare");
  if (bare && config_bool(*bare) != false) return false;
  std::optional<std::string> logs = config_value(entries, "core.logallrefupdates");
  return !logs || config_bool(*logs) == true;
}

// A branch name git and libgit2 both take as is: ASCII letters, digits and
// ". _ - /" in components that neither start with a dot nor end in ".lock".
bool plain_branch_name(std::string_view name) {
  if (name.empty() || name.back() == '/' || name.back() == '.') return false;
  if (name.find("..") != std::string_view::npos || name.find("//") != std::string_view::npos) {
    return false;
  }
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-' || c == '/';
    if (!ok) return false;
  }
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    std::string_view part = name.substr(start, end == std::string_view::npos ? end : end - start);
    if (part.empty() || part.front() == '.' || part.ends_with(".lock")) return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

bool hex_line(std::string_view text) {
  if (text.size() != 41 || text.back() != '\n') return false;
  for (char c : text.substr(0, 40)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

enum class BranchRead { kAbsent, kFound, kUnusual };

// The branch's loose value; absent only when packed-refs does not name it.
BranchRead read_branch(const std::string& git_dir, const std::string& branch, std::string* id) {
  std::optional<std::string> loose = read_whole_file(git_dir + "/" + branch);
  if (loose) {
    if (!hex_line(*loose)) return BranchRead::kUnusual;
    *id = loose->substr(0, 40);
    return BranchRead::kFound;
  }
  if (errno != ENOENT) return BranchRead::kUnusual;
  std::optional<std::string> packed = read_whole_file(git_dir + "/packed-refs");
  if (!packed) return errno == ENOENT ? BranchRead::kAbsent : BranchRead::kUnusual;
  return packed->find(" " + branch + "\n") == std::string::npos ? BranchRead::kAbsent
                                                                : BranchRead::kUnusual;
}

// `path`'s folders, made as git makes them (0777 less the umask).
Status make_parents(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
      return fail(file_error("Cannot create", folder));
    }
  }
  return {};
}

// `data` written whole to `fd`.
Status write_text(int fd, std::string_view data, const std::string& path) {
  Pieces pieces;
  pieces.add(data);
  return write_pieces(fd, pieces, path);
}

// `path` opened with `flags`, its folders made first where missing.
int open_making_folders(const std::string& path, int flags, Status* made) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd >= 0 || errno != ENOENT) return fd;
  *made = make_parents(path);
  if (!*made) return -1;
  return ::open(path.c_str(), flags | O_CLOEXEC, 0666);
}

Status append_line(const std::string& path, std::string_view line) {
  Status made;
  int fd = open_making_folders(path, O_WRONLY | O_APPEND | O_CREAT, &made);
  if (!made) return made;
  if (fd < 0) return fail(file_error("Cannot write", path));
  Status written = write_text(fd, line, path);
  if (::close(fd) != 0 && written) written = fail(file_error("Cannot write", path));
  return written;
}

}  // namespace

std::optional<PlainHead> read_plain_head(const std::string& git_dir) {
  struct stat st {};
  if (::lstat(git_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  for (const char* odd : {"/commondir", "/reftable", "/objects/info/alternates"}) {
    if (exists(git_dir + odd)) return std::nullopt;
  }
  std::optional<std::vector<ConfigEntry>> config = read_config_file(git_dir + "/config");
  if (!config || !plain_config(*config)) return std::nullopt;
  std::optional<std::string> head = read_whole_file(git_dir + "/HEAD");
  constexpr std::string_view kPrefix = "ref: refs/heads/";
  if (!head || !head->starts_with(kPrefix) || !head->ends_with('\n')) return std::nullopt;
  std::string_view name = std::string_view(*head).substr(kPrefix.size());
  name.remove_suffix(1);
  if (!plain_branch_name(name)) return std::nullopt;
  PlainHead plain{"refs/heads/" + std::string(name), std::nullopt};
  std::string id;
  switch (read_branch(git_dir, plain.branch, &id)) {
    case BranchRead::kUnusual: return std::nullopt;
    case BranchRead::kFound: plain.commit = id; break;
    case BranchRead::kAbsent: break;
  }
  return plain;
}

Status move_plain_branch(const std::string& git_dir, const PlainHead& head, std::string_view to,
                         std::string_view who_when, std::string_view message) {
  std::string ref = git_dir + "/" + head.branch;
  std::string lock = ref + ".lock";
  auto refused = [&head](std::string why) {
    return fail(ErrorCode::io, format("Cannot move {}: {}", head.branch, why));
  };
  Status made;
  int fd = open_making_folders(lock, O_WRONLY | O_CREAT | O_EXCL, &made);
  if (!made) return made;
  if (fd < 0 && errno == EEXIST) {
    return refused(format("{}.lock exists (another git is running in the ledger, or one stopped: "
                          "'quor check --fix' removes a lock no git holds)", head.branch));
  }
  if (fd < 0) return fail(file_error("Cannot create", lock));
  std::string now;
  BranchRead read = read_branch(git_dir, head.branch, &now);
  bool same = head.commit ? read == BranchRead::kFound && now == *head.commit
                          : read == BranchRead::kAbsent;
  Status done = same ? write_text(fd, std::string(to) + "\n", lock)
                     : refused("another writer moved it since it was read");
  if (::close(fd) != 0 && done) done = fail(file_error("Cannot write", lock));
  std::string old = head.commit.value_or(std::string(40, '0'));
  std::string line = format("{} {} {}\t{}\n", old, to, who_when, message);
  if (done) done = append_line(git_dir + "/logs/" + head.branch, line);
  if (done) done = append_line(git_dir + "/logs/HEAD", line);
  if (done && ::rename(lock.c_str(), ref.c_str()) != 0) {
    done = fail(file_error("Cannot write", ref));
  }
  if (!done) ::unlink(lock.c_str());
  return done;
}

}  // namespace quor::history
