// The whole-file writer behind FileSystemStorage and key files: a temporary
// sibling, flushed, renamed over the target, and the directory flushed so
// that the rename itself survives a power cut.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iostream>
#include <map>
#include <set>

#include "quor/storage/change_journal.hpp"
#include "quor/storage/file_system_storage.hpp"
#include "quor/utils/strings.hpp"

namespace quor {
namespace fs = std::filesystem;
namespace {

Error os_error(int err) { return Error(ErrorCode::io, std::strerror(err)); }

Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// The real file behind `path`, following symbolic links one by one, so that
// a write replaces the target and keeps the link, also when the target does
// not exist yet. A loop of links fails (ELOOP) instead of replacing one.
Result<fs::path> resolve_target(const fs::path& path) {
  fs::path at = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(at, ec)) return at;
    fs::path next = fs::read_symlink(at, ec);
    if (ec) return fail(Error(ErrorCode::io, ec.message()));
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return fail(os_error(ELOOP));
}

// `path` with every link on its way resolved (a missing tail kept as
// named), or the error that stopped the resolution.
Result<fs::path> resolved_location(const fs::path& path) {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(path, ec);
  if (ec) return fail(Error(ErrorCode::io, ec.message()));
  return real;
}

bool lies_below(const fs::path& root, const fs::path& path) {
  auto at = path.begin();
  for (const fs::path& part : root) {
    if (part.empty()) continue;  // the empty name a trailing separator gives
    if (at == path.end() || *at != part) return false;
    ++at;
  }
  return at != path.end();
}

// A write may follow links, of the file or of a folder on its way, only
// while they stay in the ledger: the ledger's own location is resolved too,
// since it may itself be reached through a link.
// `path` is the one written, `reached` where its links have led so far.
Status refuse_leaving(const fs::path& ledger, const fs::path& path, const fs::path& reached) {
  fs::path root = QUOR_TRY(resolved_location(ledger));
  fs::path real = QUOR_TRY(resolved_location(reached));
  if (lies_below(root, real)) return {};
  return fail(ErrorCode::refused, format("{} leads to {}, outside the ledger", path, real));
}

// Temporary siblings are named ".<target>.<pid>-<n>.tmp".
std::string temporary_prefix(const fs::path& target) {
  // Appended piece by piece: GCC 12 reports a false -Wrestrict at -O3 for
  // "." + name + ".".
  std::string name = target.filename().string();
  std::string prefix;
  prefix.reserve(name.size() + 2);
  prefix += '.';
  prefix += name;
  prefix += '.';
  return prefix;
}

fs::path temporary_sibling(const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  return target.parent_path() /
         format("{}{}-{}.tmp", temporary_prefix(target), ::getpid(), counter++);
}

// The writer's process id of a temporary sibling's name, if it is one.
std::optional<pid_t> temporary_owner(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || !name.ends_with(".tmp")) return std::nullopt;
  name.remove_prefix(prefix.size());
  name.remove_suffix(4);
  size_t dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + dash, pid);
  if (ec != std::errc() || end != name.data() + dash || pid <= 0) return std::nullopt;
  return pid;
}

bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// The prefix of a temporary sibling's name (".<target>."), or nothing.
std::optional<std::string_view> prefix_of_temporary(std::string_view name) {
  if (!name.starts_with('.') || !name.ends_with(".tmp")) return std::nullopt;
  size_t dot = name.substr(0, name.size() - 4).rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(0, dot + 1);
}

// Removes the temporary siblings in `dir` of the targets with these prefixes
// whose writer no longer runs: a write killed midway leaves one behind, and
// nothing else would remove it.
void remove_stale_temporaries(const fs::path& dir, const std::set<std::string>& prefixes) {
  // readdir, not std::filesystem: this runs at every write, over a directory
  // that holds a file per day, and only a name's prefix is looked at.
  DIR* handle = ::opendir(dir.empty() ? "." : dir.c_str());
  if (handle == nullptr) return;
  while (const dirent* entry = ::readdir(handle)) {
    auto prefix = prefix_of_temporary(entry->d_name);
    if (!prefix || !prefixes.contains(std::string(*prefix))) continue;
    auto owner = temporary_owner(entry->d_name, *prefix);
    if (owner && *owner != ::getpid() && process_gone(*owner)) {
      ::unlinkat(::dirfd(handle), entry->d_name, 0);
    }
  }
  ::closedir(handle);
}

void remove_stale_siblings(const fs::path& target) {
  remove_stale_temporaries(target.parent_path(), {temporary_prefix(target)});
}

// Flushes the directory entry of a rename. A file system that cannot flush
// directories (EINVAL) has nothing more to offer and is not a failure.
Status sync_directory(const fs::path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(os_error(errno));
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0 && err != EINVAL) return fail(os_error(err));
  return {};
}

// Once the rename is done the file is replaced and the change has happened:
// a failing directory flush is tried once more and then reported as a
// warning, never as a failed write (a caller retrying would apply it twice).
void flush_after_rename(const fs::path& dir, const fs::path& written) {
  Status synced = sync_directory(dir);
  if (!synced) synced = sync_directory(dir);
  if (!synced) {
    std::cerr << format("Warning: {} was written, but flushing its directory failed: {}\n",
                        written, synced.error().outermost());
  }
}

// Flushes the whole file system holding `path`: one flush for a batch.
Status sync_file_system(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error(errno));
  int rc = ::syncfs(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) return fail(os_error(err));
  return {};
}

// Writes the temporary file, flushed when `flush`; it has the final mode
// before it holds a single byte.
Status write_temporary(const fs::path& tmp, std::string_view data, mode_t mode, bool flush) {
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777);
  if (fd < 0) return fail(os_error(errno));
  Status written = ::fchmod(fd, mode) == 0 ? Status{} : fail(os_error(errno));
  if (written) written = write_all(fd, data);
  if (written && flush && ::fsync(fd) != 0) written = fail(os_error(errno));
  ::close(fd);
  return written;
}

// Writes, flushes and renames.
Status replace_with_temporary(const fs::path& target, std::string_view data, mode_t mode) {
  fs::path tmp = temporary_sibling(target);
  Status written = write_temporary(tmp, data, mode, true);
  if (written && ::rename(tmp.c_str(), target.c_str()) != 0) written = fail(os_error(errno));
  if (!written) {
    ::unlink(tmp.c_str());
    return written;
  }
  flush_after_rename(target.parent_path(), target);
  return {};
}

}  // namespace

Status refuse_nul(const fs::path& path) {
  if (path.native().find('\0') == std::string::npos) return {};
  return fail(ErrorCode::invalid_input, "path contains a NUL byte");
}

namespace {

Error write_error(const fs::path& path, Error e) {
  return std::move(e).context(format("Failed to write file: {}", path));
}

struct Target {
  fs::path path;
  mode_t mode;
};

// The file a write of `path` replaces (through symbolic links, never out of
// `ledger` when one is given) and the mode it gets, its folders made.
Result<Target> prepare_target(const fs::path& path, std::optional<unsigned> new_file_mode,
                              const fs::path& ledger) {
  if (auto nul = refuse_nul(path); !nul) return fail(write_error(path, std::move(nul).error()));
  // Checked before any folder is made; a path that does not resolve yet
  // (a file where a folder should be) fails below with its own cause.
  if (!ledger.empty() && resolved_location(path)) {
    if (auto inside = refuse_leaving(ledger, path, path); !inside) {
      return fail(write_error(path, std::move(inside).error()));
    }
  }
  note_change(path);
  fs::path parent = path.parent_path();
  if (!parent.empty()) {
    if (auto ec = create_private_directories(parent)) {
      return fail(Error(ErrorCode::io, ec.message())
                      .context(format("Failed to create directory: {}", parent)));
    }
  }
  auto resolved = resolve_target(path);
  if (!resolved) return fail(write_error(path, std::move(resolved).error()));
  if (!ledger.empty()) {
    if (auto inside = refuse_leaving(ledger, path, *resolved); !inside) {
      return fail(write_error(path, std::move(inside).error()));
    }
  }
  mode_t mode = new_file_mode.value_or(kPrivateFileMode);
  struct stat st;
  if (::stat(resolved->c_str(), &st) == 0) mode = st.st_mode & 07777;
  return Target{std::move(*resolved), mode};
}

void unlink_all(const std::vector<std::pair<fs::path, fs::path>>& written, size_t from = 0) {
  for (size_t i = from; i < written.size(); ++i) ::unlink(written[i].second.c_str());
}

}  // namespace

Status write_file_atomically(const fs::path& path, std::string_view data,
                             std::optional<unsigned> new_file_mode, const fs::path& ledger) {
  Target target = QUOR_TRY(prepare_target(path, new_file_mode, ledger));
  remove_stale_siblings(target.path);
  if (auto replaced = replace_with_temporary(target.path, data, target.mode); !replaced) {
    return fail(write_error(path, std::move(replaced).error()));
  }
  return {};
}

Status write_files_atomically(const std::vector<std::pair<fs::path, std::string>>& files,
                              const fs::path& ledger) {
  std::vector<std::pair<fs::path, fs::path>> written;  // target, temporary
  std::map<fs::path, std::set<std::string>> prefixes;  // by directory
  for (const auto& [path, data] : files) {
    auto target = prepare_target(path, std::nullopt, ledger);
    if (!target) {
      unlink_all(written);
      return fail(std::move(target).error());
    }
    fs::path tmp = temporary_sibling(target->path);
    if (auto ok = write_temporary(tmp, data, target->mode, false); !ok) {
      ::unlink(tmp.c_str());
      unlink_all(written);
      return fail(write_error(path, std::move(ok).error()));
    }
    prefixes[target->path.parent_path()].insert(temporary_prefix(target->path));
    written.emplace_back(std::move(target->path), std::move(tmp));
  }
  if (written.empty()) return {};
  if (auto synced = sync_file_system(written.front().second); !synced) {
    unlink_all(written);
    return fail(write_error(files.front().first, std::move(synced).error()));
  }
  for (size_t i = 0; i < written.size(); ++i) {
    if (::rename(written[i].second.c_str(), written[i].first.c_str()) != 0) {
      Error error = os_error(errno);
      unlink_all(written, i);
      return fail(write_error(files[i].first, std::move(error)));
    }
  }
  for (const auto& [dir, names] : prefixes) {
    remove_stale_temporaries(dir, names);
    flush_after_rename(dir, dir);
  }
  return {};
}

}  // namespace quor
