// The whole-file writer behind FileSystemStorage and key files: the new text
// goes to a temporary in the target's folder, flushed, renamed over the
// target, and the folder flushed so that the rename itself survives a power
// cut. The temporary is made unnamed (O_TMPFILE) and given its name only
// just before the rename, so a write killed while writing or flushing (the
// long part) leaves nothing, and a write never lists its folder. Where the
// file system or /proc cannot make or name an unnamed file, a named
// temporary is written instead, after sweeping the ones dead writers left
// beside the target.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "quor/storage/file_system_storage.hpp"
#include "quor/utils/strings.hpp"
#include "storage/temporaries.hpp"
#include "storage/write_target.hpp"

namespace quor {
namespace fs = std::filesystem;
namespace {

Error os_error(int err) { return Error(ErrorCode::io, std::strerror(err)); }

const char* or_here(const fs::path& dir) { return dir.empty() ? "." : dir.c_str(); }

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

// Flushes the directory entry of a rename. A file system that cannot flush
// directories (EINVAL) has nothing more to offer and is not a failure.
Status sync_directory(const fs::path& dir) {
  int fd = ::open(or_here(dir), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
    write_to_stderr(format("Warning: {} was written, but flushing its directory failed: {}\n",
                           written, synced.error().outermost()));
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

// Gives the new file `fd` its final mode before it holds a single byte,
// writes it and flushes it when `flush`.
Status fill(int fd, std::string_view data, mode_t mode, bool flush) {
  if (::fchmod(fd, mode) != 0) return fail(os_error(errno));
  QUOR_TRY_STATUS(write_all(fd, data));
  if (flush && ::fsync(fd) != 0) return fail(os_error(errno));
  return {};
}

// Writes the named temporary file `tmp`, flushed when `flush`.
Status write_temporary(const fs::path& tmp, std::string_view data, mode_t mode, bool flush) {
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777);
  if (fd < 0) return fail(os_error(errno));
  Status written = fill(fd, data, mode, flush);
  ::close(fd);
  return written;
}

// Writes a named temporary, flushes it and renames it over `target`.
Status replace_with_temporary(const fs::path& target, std::string_view data, mode_t mode) {
  fs::path tmp = temporary_sibling(target);
  Status written = write_temporary(tmp, data, mode, true);
  if (written && ::rename(tmp.c_str(), target.c_str()) != 0) written = fail(os_error(errno));
  if (!written) ::unlink(tmp.c_str());
  return written;
}

// Gives the unnamed file `fd` a temporary sibling's name of `target`; none
// when it cannot be named here. A name a dead writer with this process's id
// left is passed over.
Result<std::optional<fs::path>> name_unnamed(int fd, const fs::path& target) {
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  for (int tries = 0; tries < 8; ++tries) {
    fs::path name = temporary_sibling(target);
    if (::linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return name;
    if (errno == EEXIST) continue;
    if (unnamed_unsupported(errno)) return std::nullopt;
    return fail(os_error(errno));
  }
  return fail(os_error(EEXIST));
}

// Replaces `target` by way of an unnamed temporary in its folder; false,
// with nothing changed, where one cannot be made or named.
Result<bool> replace_through_unnamed(const fs::path& target, std::string_view data,
                                     mode_t mode) {
  int fd = ::open(or_here(target.parent_path()), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode & 0777);
  if (fd < 0) {
    if (unnamed_unsupported(errno)) return false;
    return fail(os_error(errno));
  }
  Status filled = fill(fd, data, mode, true);
  Result<std::optional<fs::path>> named = std::nullopt;
  if (filled) named = name_unnamed(fd, target);
  ::close(fd);
  if (!filled) return fail(std::move(filled).error());
  if (!named) return fail(std::move(named).error());
  if (!*named) return false;
  if (::rename((*named)->c_str(), target.c_str()) != 0) {
    Error error = os_error(errno);
    ::unlink((*named)->c_str());
    return fail(std::move(error));
  }
  return true;
}

Status replace(const fs::path& target, std::string_view data, mode_t mode) {
  if (!QUOR_TRY(replace_through_unnamed(target, data, mode))) {
    remove_stale_temporaries(target.parent_path(), {temporary_prefix(target)});
    QUOR_TRY_STATUS(replace_with_temporary(target, data, mode));
  }
  flush_after_rename(target.parent_path(), target);
  return {};
}

void unlink_all(const std::vector<std::pair<fs::path, fs::path>>& written, size_t from = 0) {
  for (size_t i = from; i < written.size(); ++i) ::unlink(written[i].second.c_str());
}

}  // namespace

Status refuse_nul(const fs::path& path) {
  if (path.native().find('\0') == std::string::npos) return {};
  return fail(ErrorCode::invalid_input, "path contains a NUL byte");
}

Status write_file_atomically(const fs::path& path, std::string_view data,
                             std::optional<unsigned> new_file_mode, const fs::path& ledger) {
  WriteTarget target = QUOR_TRY(prepare_target(path, new_file_mode, ledger));
  if (auto replaced = replace(target.path, data, target.mode); !replaced) {
    return fail(write_error(path, std::move(replaced).error()));
  }
  return {};
}

// A batch keeps every file written before the one flush: named temporaries
// (not one open unnamed file each, which could run out of descriptors).
// It lists each folder it flushes anyway, and sweeps there whatever
// temporary a dead writer left, of any file.
Status write_files_atomically(const std::vector<std::pair<fs::path, std::string>>& files,
                              const fs::path& ledger) {
  std::vector<std::pair<fs::path, fs::path>> written;  // target, temporary
  std::set<fs::path> dirs;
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
    dirs.insert(target->path.parent_path());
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
  for (const fs::path& dir : dirs) {
    remove_stale_temporaries(dir);
    flush_after_rename(dir, dir);
  }
  return {};
}

}  // namespace quor
