// The inotify watcher thread behind FileSystemStorage's change events.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <system_error>
#include <thread>

#include "quor/storage/event_stream.hpp"
#include "quor/storage/file_system_storage.hpp"
#include "quor/utils/error.hpp"
#include "quor/utils/strings.hpp"

namespace quor {
namespace fs = std::filesystem;
namespace {

constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO;

void diagnose(const std::string& line) { std::fprintf(stderr, "[quor-core] %s\n", line.c_str()); }

fs::path canonical_or_same(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  return ec ? path : resolved;
}

FsNotification::Kind kind_of(uint32_t mask) {
  using Kind = FsNotification::Kind;
  if (mask & IN_CREATE) return Kind::kCreate;
  if (mask & IN_DELETE) return Kind::kRemove;
  if (mask & IN_MODIFY) return Kind::kModifyData;
  if (mask & (IN_MOVED_FROM | IN_MOVED_TO)) return Kind::kRename;
  if (mask & IN_ATTRIB) return Kind::kModifyMetadata;
  if (mask & (IN_ACCESS | IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) return Kind::kAccess;
  return Kind::kOther;
}

// Runs on its own thread: owns the inotify instance and the sender, and
// stops when `wake_fd` becomes readable.
class WatchLoop {
 public:
  WatchLoop(fs::path logs, fs::path plans, BroadcastSender<StorageEvent> sender, int wake_fd,
            int wake_error)
      : logs_(std::move(logs)), plans_(std::move(plans)), sender_(std::move(sender)),
        wake_fd_(wake_fd), wake_error_(wake_error) {}
  WatchLoop(const WatchLoop&) = delete;
  WatchLoop& operator=(const WatchLoop&) = delete;
  ~WatchLoop() {
    if (inotify_fd_ >= 0) ::close(inotify_fd_);
  }

  // Signals `ready` once the watches are in place or set-up has failed.
  void run(std::promise<void> ready) {
    bool ok = set_up();
    ready.set_value();
    if (ok) loop();
  }

 private:
  bool set_up() {
    if (wake_fd_ < 0) return set_up_failed("Failed to create filesystem watcher", wake_error_);
    inotify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_fd_ < 0) return set_up_failed("Failed to create filesystem watcher", errno);
    return watch(logs_, "Failed to watch logs directory") &&
           watch(plans_, "Failed to watch plans directory");
  }

  bool watch(const fs::path& dir, const char* failure) {
    std::error_code ec;
    // A path holding NUL names no directory (the system would cut it short).
    if (!refuse_nul(dir) || !fs::exists(dir, ec)) return true;
    int wd = ::inotify_add_watch(inotify_fd_, dir.c_str(), kWatchMask);
    if (wd < 0) return set_up_failed(failure, errno);
    dirs_[wd] = dir;
    return true;
  }

  bool set_up_failed(const char* what, int err) {
    diagnose(format("{}: {}", what, std::strerror(err)));
    return false;
  }

  void loop() {
    pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        diagnose(format("Filesystem watcher error: {}", std::strerror(errno)));
        return;
      }
      if (fds[1].revents != 0) return;
      if (fds[0].revents != 0) drain();
    }
  }

  void drain() {
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
      ssize_t n = ::read(inotify_fd_, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN) diagnose(format("Filesystem watcher error: {}", std::strerror(errno)));
        return;
      }
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buf + at);
        handle(*event);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  void handle(const inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) {
      diagnose("Filesystem watcher error: event queue overflowed, changes were missed");
      return;
    }
    auto dir = dirs_.find(event.wd);
    if (dir == dirs_.end()) return;
    fs::path path = event.len > 0 ? dir->second / event.name : dir->second;
    auto storage_event = process_event({kind_of(event.mask), {path}}, logs_, plans_);
    if (!storage_event) return;
    if (!debouncer_.admit(storage_event->path, Debouncer::Clock::now())) return;
    sender_.send(std::move(*storage_event));
  }

  fs::path logs_;
  fs::path plans_;
  BroadcastSender<StorageEvent> sender_;
  int wake_fd_;
  int wake_error_;
  int inotify_fd_ = -1;
  std::map<int, fs::path> dirs_;
  Debouncer debouncer_;
};

// Owns the thread; destroying it stops and joins the thread.
class WatcherThread {
 public:
  WatcherThread(fs::path logs, fs::path plans, BroadcastSender<StorageEvent> sender)
      : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    int wake_error = wake_fd_ < 0 ? errno : 0;
    std::promise<void> ready;
    auto done = ready.get_future();
    try {
      thread_ = std::thread([logs = std::move(logs), plans = std::move(plans),
                             sender = std::move(sender), ready = std::move(ready), wake_fd = wake_fd_,
                             wake_error]() mutable {
        WatchLoop(std::move(logs), std::move(plans), std::move(sender), wake_fd, wake_error)
            .run(std::move(ready));
      });
    } catch (const std::system_error& e) {
      if (wake_fd_ >= 0) ::close(wake_fd_);
      throw InternalFailure(format("Failed to start watcher thread: {}", e.what()));
    }
    done.wait();
  }

  WatcherThread(const WatcherThread&) = delete;
  WatcherThread& operator=(const WatcherThread&) = delete;

  ~WatcherThread() {
    if (wake_fd_ >= 0) {
      uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
    }
    thread_.join();
    if (wake_fd_ >= 0) ::close(wake_fd_);
  }

 private:
  int wake_fd_;
  std::thread thread_;
};

}  // namespace

std::shared_ptr<EventStream> spawn_filesystem_watcher(const fs::path& base_dir) {
  auto channel = std::make_shared<BroadcastChannel<StorageEvent>>(EventStream::kCapacity);
  auto thread = std::make_shared<WatcherThread>(canonical_or_same(base_dir / "logs"),
                                                canonical_or_same(base_dir / "plans"),
                                                channel->sender());
  return std::make_shared<EventStream>(std::move(channel), std::move(thread));
}

bool FileSystemStorage::supports_events() const { return true; }

std::shared_ptr<EventStream> FileSystemStorage::spawn_event_stream() {
  return spawn_filesystem_watcher(base_dir());
}

}  // namespace quor
