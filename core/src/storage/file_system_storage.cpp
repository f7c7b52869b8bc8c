#include "quor/storage/file_system_storage.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "quor/storage/glob.hpp"
#include "quor/utils/strings.hpp"

namespace quor {
namespace fs = std::filesystem;
namespace {

Error os_error(int err) { return Error(std::strerror(err)); }

bool metadata_readable(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

Result<std::string> read_whole_file(const fs::path& path) {
  auto failure = [&](int err) {
    return fail(os_error(err).context(format("Failed to read file: {}", path)));
  };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure(errno);
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return failure(err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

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

// The real file behind `path`, following symbolic links, so that a write
// replaces the target and keeps the link.
fs::path resolve_target(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(path, ec)) return path;
  fs::path target = fs::weakly_canonical(path, ec);
  return ec ? path : target;
}

fs::path temporary_sibling(const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  return target.parent_path() /
         format(".{}.{}-{}.tmp", target.filename().string(), ::getpid(), counter++);
}

}  // namespace

Status write_file_atomically(const fs::path& path, std::string_view data,
                             std::optional<unsigned> new_file_mode) {
  auto write_failure = [&](Error e) {
    return fail(std::move(e).context(format("Failed to write file: {}", path)));
  };
  fs::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) {
      return fail(Error(ec.message()).context(format("Failed to create directory: {}", parent)));
    }
  }
  fs::path target = resolve_target(path);
  mode_t mode = new_file_mode.value_or(0666 & ~[] {
    mode_t m = ::umask(022);
    ::umask(m);
    return m;
  }());
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

  fs::path tmp = temporary_sibling(target);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return write_failure(os_error(errno));
  Status written = write_all(fd, data);
  if (written && ::fchmod(fd, mode) != 0) written = fail(os_error(errno));
  if (written && ::fsync(fd) != 0) written = fail(os_error(errno));
  ::close(fd);
  if (written && ::rename(tmp.c_str(), target.c_str()) != 0) written = fail(os_error(errno));
  if (!written) {
    ::unlink(tmp.c_str());
    return write_failure(std::move(written).error());
  }
  return {};
}

std::optional<fs::path> FileSystemStorage::home_dir() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home);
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
  if (dir != nullptr && is_valid_utf8(dir)) return fs::path(dir);
  auto home = home_dir();
  if (!home) return fail("Could not determine home directory");
  return fs::path(*home) / ".quor";
}

Result<std::shared_ptr<FileSystemStorage>> FileSystemStorage::create() {
  fs::path dir = QUOR_TRY(get_quor_dir());
  if (!metadata_readable(dir)) {
    return fail(format("No quor directory found at {}. Run 'quor init' to create one.", dir));
  }
  return std::make_shared<FileSystemStorage>(std::move(dir));
}

std::shared_ptr<FileSystemStorage> FileSystemStorage::at_path(Path path) {
  return std::make_shared<FileSystemStorage>(std::move(path));
}

Result<std::shared_ptr<FileSystemStorage>> FileSystemStorage::init_at(std::optional<Path> path) {
  fs::path dir = path ? *path : QUOR_TRY(get_quor_dir());
  if (metadata_readable(dir / "config.toml")) {
    return fail(format("Quor ledger already initialized at {}", dir));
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
  if (!is_valid_utf8(bytes)) {
    return fail(Error("stream did not contain valid UTF-8")
                    .context(format("Failed to read file: {}", path)));
  }
  return bytes;
}

Status FileSystemStorage::write_bytes(const Path& path, std::string_view data) {
  return write_file_atomically(path, data);
}

Status FileSystemStorage::write_string(const Path& path, std::string_view text) {
  return write_file_atomically(path, text);
}

Status FileSystemStorage::delete_file(const Path& path) {
  if (::unlink(path.c_str()) != 0) {
    return fail(os_error(errno).context(format("Failed to delete file: {}", path)));
  }
  return {};
}

bool FileSystemStorage::exists(const Path& path) { return metadata_readable(path); }

Status FileSystemStorage::create_dir_all(const Path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return fail(Error(ec.message()).context(format("Failed to create directory: {}", path)));
  return {};
}

Result<std::vector<Storage::Path>> FileSystemStorage::list_files(const Path& dir,
                                                                 std::string_view pattern) {
  if (!metadata_readable(dir)) return std::vector<Path>{};
  fs::path joined = dir / fs::path(pattern);
  if (!is_valid_utf8(joined.native())) return fail("Invalid path pattern");
  return glob_paths(joined.native());
}

}  // namespace quor
