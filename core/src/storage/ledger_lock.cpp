// FileSystemStorage's lock across processes: an exclusive flock on ".lock"
// in the ledger directory, held for the span of a change. The file itself is
// never written; no listing pattern or watcher extension matches its name.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "quor/storage/file_system_storage.hpp"
#include "quor/utils/strings.hpp"

namespace quor {
namespace fs = std::filesystem;
namespace {

class FlockLock final : public LedgerFileLock {
 public:
  explicit FlockLock(int fd) : fd_(fd) {}
  ~FlockLock() override { ::close(fd_); }  // closing the last descriptor unlocks

 private:
  int fd_;
};

int open_lock_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0 && errno == ENOENT) {
    create_private_directories(path.parent_path());
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kPrivateFileMode);
  }
  // A lock file that exists on a ledger we may not write still locks: the
  // change then fails at its own write, with that write's reason.
  if (fd < 0 && (errno == EROFS || errno == EACCES || errno == EPERM)) {
    int err = errno;
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) errno = err;
  }
  return fd;
}

constexpr std::chrono::milliseconds kFlockSlice{10};

int flock_exclusive(int fd, int flags) {
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | flags);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

}  // namespace

Result<std::unique_ptr<LedgerFileLock>> FileSystemStorage::lock_across_processes() {
  fs::path path = base_ / ".lock";
  auto failure = [&](int err) {
    return fail(Error(ErrorCode::io, std::strerror(err))
                    .context(format("Failed to lock the ledger: {}", path)));
  };
  if (auto nul = refuse_nul(path); !nul) return failure(EINVAL);
  int fd = open_lock_file(path);
  if (fd < 0) return failure(errno);
  int err = flock_exclusive(fd, LOCK_NB);
  // Polled rather than blocked on, so that a request to stop is noticed.
  if (err == EWOULDBLOCK && !wait_until_taken([&] {
        std::this_thread::sleep_for(kFlockSlice);
        err = flock_exclusive(fd, LOCK_NB);
        return err != EWOULDBLOCK;
      })) {
    ::close(fd);
    return fail(interrupted(format("Interrupted while waiting for the ledger lock: {}", path)));
  }
  if (err != 0) {
    ::close(fd);
    return failure(err);
  }
  return std::unique_ptr<LedgerFileLock>(std::make_unique<FlockLock>(fd));
}

}  // namespace quor
