/*
 * Reads and writes ledger files with plain POSIX calls and gives errors the path as context.
 * read_to_end is the shared read loop: read_whole_file uses it for one path, and FolderReader uses
 * it for names opened relative to an O_PATH handle on a folder. FileSystemStorage finds the ledger
 * folder (QUOR_DIR, then HOME, then the password database), creates or initializes it, and sends
 * writes to write_file_atomically with base_ as the ledger. It records deletions in the change
 * journal before unlinking and lists files through the glob helpers.
 */
#include "quor/storage/file_system_storage.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "quor/storage/change_journal.hpp"
#include "quor/storage/glob.hpp"
#include "quor/utils/strings.hpp"
#include "storage/read_file.hpp"

namespace quor {
namespace fs = std::filesystem;
namespace {

std::unexpected<Error> invalid_pattern() {
  return fail(ErrorCode::invalid_input, "Invalid path pattern");
}

// A missing file is told apart from the system refusing the access.
Error os_error(int err) {
  return Error(err == ENOENT ? ErrorCode::not_found : ErrorCode::io, std::strerror(err));
}

// stat follows links, so a dangling link or any stat error counts as not readable.
bool metadata_readable(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

Error read_error(const fs::path& path, Error e) {
  return std::move(e).context(format("Failed to read file: {}", path));
}

}  // namespace

// The buffer's existing capacity is reused. With regular_size, one byte more than the expected
// size is asked for, so an unchanged file ends with one short read. For example, size 10 gives an
// 11-byte buffer, read returns 10, and the loop stops. Without a size, reading starts at 4096
// bytes and goes on until read returns 0. On failure, into is cleared.
Status read_to_end(int fd, std::string& into, std::optional<size_t> regular_size) {
  size_t used = 0;
  size_t wanted = regular_size ? *regular_size + 1 : 4096;
  into.resize(std::max<size_t>(into.capacity(), wanted));
  for (;;) {
    // A full buffer doubles, so a file that grew since its size was taken is still read to the
    // end.
    if (used == into.size()) into.resize(into.size() * 2);
    size_t asked = into.size() - used;
    ssize_t n = ::read(fd, into.data() + used, asked);
    if (n < 0) {
      if (errno == EINTR) continue;
      into.clear();
      return fail(os_error(errno));
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
    // A short read is taken as the end only when a size is known, because pipes and similar files
    // can return short reads before their end.
    if (regular_size && static_cast<size_t>(n) < asked) break;
  }
  into.resize(used);
  return {};
}

namespace {

// The open file at `path`, or -1 with errno set; a path holding NUL is an
// error of its own.
Result<int> open_for_reading(const fs::path& path) {
  // A path with NUL fails before open, since c_str would cut it short. Otherwise the result may be
  // -1 with errno set, which the caller must check.
  if (auto nul = refuse_nul(path); !nul) return fail(read_error(path, std::move(nul).error()));
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

Status read_open_file(const fs::path& path, int fd, std::string& into) {
  Status read = read_to_end(fd, into);
  ::close(fd);
  if (!read) return fail(read_error(path, std::move(read).error()));
  return {};
}

Result<std::string> read_whole_file(const fs::path& path) {
  int fd = QUOR_TRY(open_for_reading(path));
  if (fd < 0) return fail(read_error(path, os_error(errno)));
  std::string out;
  QUOR_TRY_STATUS(read_open_file(path, fd, out));
  return out;
}

}  // namespace

namespace {

// Reads the file an open gave (`fd`, or -1 with errno set) into `into`:
// false, `into` emptied, when there was no file there (ENOENT, or a file
// where a folder should be). `path()` names it in an error only.
template <class PathOf>
Result<bool> read_if_opened(int fd, const PathOf& path, std::string& into,
                            std::optional<size_t> regular_size) {
  if (fd < 0) {
    // ENOTDIR covers a path component that is a file, which is treated like a missing file.
    if (errno == ENOENT || errno == ENOTDIR) {
      into.clear();
      return false;
    }
    return fail(read_error(path(), os_error(errno)));
  }
  Status read = read_to_end(fd, into, regular_size);
  ::close(fd);
  if (!read) return fail(read_error(path(), std::move(read).error()));
  return true;
}

}  // namespace

FolderReader::FolderReader(fs::path folder) : folder_(std::move(folder)) {
  // Only a path without NUL is opened. O_PATH gives a handle for openat and fstatat without
  // needing read access to the folder itself.
  if (folder_.native().find('\0') == std::string::npos) {
    fd_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
}

FolderReader::~FolderReader() {
  if (fd_ >= 0) ::close(fd_);
}

Result<bool> FolderReader::read_if_present(const std::string& name, std::string& into,
                                           std::optional<size_t> regular_size) {
  auto path = [&] { return folder_ / name; };
  // Names that hold '/' or NUL, and any name when there is no folder handle, are read through the
  // full joined path instead.
  if (!by_name(name)) {
    int fd = QUOR_TRY(open_for_reading(path()));
    return read_if_opened(fd, path, into, regular_size);
  }
  return read_if_opened(::openat(fd_, name.c_str(), O_RDONLY | O_CLOEXEC), path, into,
                        regular_size);
}

Result<std::optional<struct stat>> FolderReader::stat_if_present(const std::string& name) const {
  struct stat st;
  int rc = 0;
  if (by_name(name)) {
    // Flag 0 makes fstatat follow links, which matches stat on the joined path.
    rc = ::fstatat(fd_, name.c_str(), &st, 0);
  } else {
    fs::path path = folder_ / name;
    if (auto nul = refuse_nul(path); !nul) return fail(read_error(path, std::move(nul).error()));
    rc = ::stat(path.c_str(), &st);
  }
  if (rc == 0) return st;
  if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
  return fail(read_error(folder_ / name, os_error(errno)));
}

std::optional<std::string> FolderReader::canonical_path() const {
  if (fd_ < 0) return std::nullopt;
  // The system's own name of the open folder: one call, where a walk of the
  // path would take one per component.
  char link[PATH_MAX];
  std::string self = "/proc/self/fd/" + std::to_string(fd_);
  ssize_t n = ::readlink(self.c_str(), link, sizeof link);
  if (n > 0 && static_cast<size_t>(n) < sizeof link && link[0] == '/') {
    return std::string(link, static_cast<size_t>(n));
  }
  std::error_code ec;
  fs::path canonical = fs::canonical(folder_, ec);
  if (ec) return std::nullopt;
  return canonical.native();
}

// Only a single path component is looked up relative to the handle.
bool FolderReader::by_name(const std::string& name) const {
  return fd_ >= 0 && name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

std::optional<fs::path> FileSystemStorage::home_dir() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home);
  // sysconf can return -1 when it has no limit, and then 16384 bytes are used.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buf(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return std::string(found->pw_dir);
  }
  return std::nullopt;
}

Result<fs::path> FileSystemStorage::get_quor_dir() {
  const char* dir = std::getenv("QUOR_DIR");
  // An empty value ("QUOR_DIR=") is unset, as for HOME, never the current directory.
  if (dir != nullptr && *dir != '\0' && is_valid_utf8(dir)) return fs::path(dir);
  auto home = home_dir();
  if (!home) return fail(ErrorCode::not_found, "Could not determine home directory");
  return fs::path(*home) / ".quor";
}

Result<std::shared_ptr<FileSystemStorage>> FileSystemStorage::create() {
  fs::path dir = QUOR_TRY(get_quor_dir());
  // create needs a folder that already exists. init_at instead refuses only when config.toml is
  // already there, so an existing folder without it gets initialized.
  if (!metadata_readable(dir)) {
    return fail(ErrorCode::uninitialized,
                format("No quor directory found at {}. Run 'quor init' to create one.", dir));
  }
  return std::make_shared<FileSystemStorage>(std::move(dir));
}

std::shared_ptr<FileSystemStorage> FileSystemStorage::at_path(Path path) {
  return std::make_shared<FileSystemStorage>(std::move(path));
}

Result<std::shared_ptr<FileSystemStorage>> FileSystemStorage::init_at(std::optional<Path> path) {
  fs::path dir = path ? *path : QUOR_TRY(get_quor_dir());
  if (metadata_readable(dir / "config.toml")) {
    return fail(ErrorCode::conflict, format("Quor ledger already initialized at {}", dir));
  }
  auto storage = at_path(dir);
  QUOR_TRY_STATUS(storage->init());
  return storage;
}

Result<std::string> FileSystemStorage::read_bytes(const Path& path) {
  return read_whole_file(path);
}

Result<std::string> FileSystemStorage::read_string(const Path& path) {
  auto bytes = QUOR_TRY(read_whole_file(path));
  // read_string is read_bytes plus a UTF-8 check, and the check fails with invalid_input.
  if (!is_valid_utf8(bytes)) {
    return fail(Error(ErrorCode::invalid_input, "stream did not contain valid UTF-8")
                    .context(format("Failed to read file: {}", path)));
  }
  return bytes;
}

Status FileSystemStorage::write_bytes(const Path& path, std::string_view data) {
  // Writes give no mode for new files and pass base_ as the ledger.
  return write_file_atomically(path, data, std::nullopt, base_);
}

Status FileSystemStorage::write_string(const Path& path, std::string_view text) {
  return write_file_atomically(path, text, std::nullopt, base_);
}

Status FileSystemStorage::delete_file(const Path& path) {
  if (auto nul = refuse_nul(path); !nul) {
    return fail(std::move(nul).error().context(format("Failed to delete file: {}", path)));
  }
  // The change is noted before the unlink, so the journal can still capture the file's content
  // from before the delete.
  note_change(path);
  if (::unlink(path.c_str()) != 0) {
    return fail(os_error(errno).context(format("Failed to delete file: {}", path)));
  }
  return {};
}

// A link that loops exists and is unreadable: reading the day must fail, not
// give an empty day that a write would then put in place of the link.
bool FileSystemStorage::exists(const Path& path) {
  // A path with NUL counts as absent.
  if (!refuse_nul(path)) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 || errno == ELOOP;
}

Status FileSystemStorage::create_dir_all(const Path& path) {
  if (auto nul = refuse_nul(path); !nul) {
    return fail(std::move(nul).error().context(format("Failed to create directory: {}", path)));
  }
  if (auto ec = create_private_directories(path)) {
    return fail(Error(ErrorCode::io, ec.message())
                    .context(format("Failed to create directory: {}", path)));
  }
  return {};
}

Result<std::vector<std::string>> FileSystemStorage::list_file_names(const Path& dir,
                                                                   std::string_view pattern) {
  // "**" reaches below `dir`: the general walk answers it.
  if (pattern.find("**") != std::string_view::npos) return Storage::list_file_names(dir, pattern);
  if (pattern.find('/') != std::string_view::npos) return invalid_pattern();
  fs::path joined = dir / fs::path(pattern);
  if (!refuse_nul(joined)) return invalid_pattern();
  if (!metadata_readable(dir)) return std::vector<std::string>{};
  if (!is_valid_utf8(joined.native())) return invalid_pattern();
  return glob_names(dir, pattern);
}

Result<std::vector<Storage::Path>> FileSystemStorage::list_files(const Path& dir,
                                                                 std::string_view pattern) {
  // Unlike list_file_names, this allows '/' in the pattern and globs the whole joined path.
  fs::path joined = dir / fs::path(pattern);
  if (!refuse_nul(joined)) return invalid_pattern();
  if (!metadata_readable(dir)) return std::vector<Path>{};
  if (!is_valid_utf8(joined.native())) return invalid_pattern();
  return glob_paths(joined.native());
}

}  // namespace quor
