// The inotify watcher thread behind FileSystemStorage's change events, and
// the registry that lets every stream of a process on one ledger share it.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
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

bool watchable(const fs::path& dir) {
  std::error_code ec;
  // A path holding NUL names no directory (the system would cut it short).
  return static_cast<bool>(refuse_nul(dir)) && fs::exists(dir, ec);
}

// What a watcher reports about itself: set-up's failure (written before the
// set-up is signalled done, read after) and which directories it watches.
struct WatchStatus {
  std::optional<std::string> failure;
  std::atomic<bool> logs{false};
  std::atomic<bool> plans{false};
};

// Runs on its own thread: owns the inotify instance and the sender, and
// stops when `wake_fd` becomes readable.
class WatchLoop {
 public:
  WatchLoop(fs::path logs, fs::path plans, BroadcastSender<StorageEvent> sender, int wake_fd,
            int wake_error, std::shared_ptr<WatchStatus> status)
      : logs_(std::move(logs)), plans_(std::move(plans)), sender_(std::move(sender)),
        wake_fd_(wake_fd), wake_error_(wake_error), status_(std::move(status)) {}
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
    return watch(logs_, "Failed to watch logs directory", status_->logs) &&
           watch(plans_, "Failed to watch plans directory", status_->plans);
  }

  bool watch(const fs::path& dir, const char* failure, std::atomic<bool>& watched) {
    if (!watchable(dir)) return true;
    int wd = ::inotify_add_watch(inotify_fd_, dir.c_str(), kWatchMask);
    if (wd < 0) return set_up_failed(failure, errno);
    dirs_[wd] = dir;
    watched = true;
    return true;
  }

  bool set_up_failed(const char* what, int err) {
    status_->failure = format("{}: {}", what, std::strerror(err));
    diagnose(*status_->failure);
    return false;
  }

  // A watched directory that was removed (or moved away) is watched no
  // more: a new stream then gets a new watcher.
  void forget(int wd) {
    auto dir = dirs_.find(wd);
    if (dir == dirs_.end()) return;
    (dir->second == logs_ ? status_->logs : status_->plans) = false;
    dirs_.erase(dir);
  }

  void loop() {
    pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, poll_timeout()) < 0) {
        if (errno == EINTR) continue;
        diagnose(format("Filesystem watcher error: {}", std::strerror(errno)));
        return;
      }
      if (fds[1].revents != 0) return;
      if (fds[0].revents != 0) drain();
      for (StorageEvent& event : debouncer_.take_due(Debouncer::Clock::now())) {
        sender_.send(std::move(event));
      }
    }
  }

  // Until the next pending event is due (rounded up), or forever.
  int poll_timeout() const {
    auto due = debouncer_.next_due();
    if (!due) return -1;
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - Debouncer::Clock::now());
    return static_cast<int>(std::max<int64_t>(wait.count(), 0));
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
    if (event.mask & IN_IGNORED) return forget(event.wd);
    auto dir = dirs_.find(event.wd);
    if (dir == dirs_.end()) return;
    fs::path path = event.len > 0 ? dir->second / event.name : dir->second;
    auto storage_event = process_event({kind_of(event.mask), {path}}, logs_, plans_);
    if (storage_event) debouncer_.note(*storage_event, Debouncer::Clock::now());
  }

  fs::path logs_;
  fs::path plans_;
  BroadcastSender<StorageEvent> sender_;
  int wake_fd_;
  int wake_error_;
  int inotify_fd_ = -1;
  std::shared_ptr<WatchStatus> status_;
  std::map<int, fs::path> dirs_;
  Debouncer debouncer_;
};

// Owns the thread; destroying it stops and joins the thread.
class WatcherThread {
 public:
  WatcherThread(fs::path logs, fs::path plans, BroadcastSender<StorageEvent> sender,
                std::shared_ptr<WatchStatus> status)
      : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    int wake_error = wake_fd_ < 0 ? errno : 0;
    std::promise<void> ready;
    auto done = ready.get_future();
    try {
      thread_ = std::thread([logs = std::move(logs), plans = std::move(plans),
                             sender = std::move(sender), ready = std::move(ready), wake_fd = wake_fd_,
                             wake_error, status = std::move(status)]() mutable {
        WatchLoop(std::move(logs), std::move(plans), std::move(sender), wake_fd, wake_error,
                  std::move(status))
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

// One watcher, shared by every stream of the process on its directories.
// Members go in reverse: the thread stops before the channel is released.
struct SharedWatch {
  SharedWatch(const fs::path& logs, const fs::path& plans)
      : channel(std::make_shared<BroadcastChannel<StorageEvent>>(EventStream::kCapacity)),
        status(std::make_shared<WatchStatus>()),
        thread(logs, plans, channel->sender(), status) {}

  // Serves a new stream when set-up succeeded and it watches exactly the
  // directories that exist now.
  bool serves(bool logs_exist, bool plans_exist) const {
    return !status->failure && status->logs == logs_exist && status->plans == plans_exist;
  }

  std::shared_ptr<BroadcastChannel<StorageEvent>> channel;
  std::shared_ptr<WatchStatus> status;
  WatcherThread thread;
};

// The running watchers by (logs, plans) directories. Never destroyed: a
// stream may outlive static destruction at exit.
struct Registry {
  std::mutex mutex;
  std::map<std::pair<fs::path, fs::path>, std::weak_ptr<SharedWatch>> watches;
};

Registry& registry() {
  static auto* watches = new Registry;
  return *watches;
}

std::shared_ptr<SharedWatch> shared_watch(const fs::path& logs, const fs::path& plans) {
  bool logs_exist = watchable(logs);
  bool plans_exist = watchable(plans);
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  std::erase_if(reg.watches, [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<SharedWatch>& slot = reg.watches[{logs, plans}];
  auto running = slot.lock();
  if (running && running->serves(logs_exist, plans_exist)) return running;
  auto started = std::make_shared<SharedWatch>(logs, plans);
  // A watcher that failed is not kept: the next stream tries afresh.
  if (!started->status->failure) slot = started;
  return started;
}

}  // namespace

std::shared_ptr<EventStream> spawn_filesystem_watcher(const fs::path& base_dir) {
  auto watch = shared_watch(canonical_or_same(base_dir / "logs"),
                            canonical_or_same(base_dir / "plans"));
  auto channel = watch->channel;
  std::optional<std::string> failure = watch->status->failure;
  return std::make_shared<EventStream>(std::move(channel), std::move(watch), std::move(failure));
}

bool FileSystemStorage::supports_events() const { return true; }

std::shared_ptr<EventStream> FileSystemStorage::spawn_event_stream() {
  return spawn_filesystem_watcher(base_dir());
}

}  // namespace quor
