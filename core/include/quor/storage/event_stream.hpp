// Change events of a ledger: which file-system notifications in the `logs`
// and `plans` directories become events, the per-path debounce that turns
// one save into one event without ever losing a file's last change, and the
// handle of a watcher thread that feeds a broadcast channel of capacity 100.
//
// A watcher thread lives as long as an `EventStream` handle or a receiver
// subscribed through it; when the last of them goes, the thread stops and
// releases its inotify instance. Receivers may be used from any thread; the
// watcher thread never blocks on them (a receiver that falls more than 100
// events behind is told it lagged).
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quor/storage/broadcast_channel.hpp"

namespace quor {

struct StorageEvent {
  enum class Kind { kLogChanged, kPlanChanged };
  Kind kind;
  std::filesystem::path path;  // full path of the changed file

  // "log_changed" or "plan_changed".
  std::string_view type_name() const;
  bool operator==(const StorageEvent&) const = default;
};

// One file-system notification, as far as the filter needs it.
struct FsNotification {
  enum class Kind {
    kCreate,          // an entry was created
    kRemove,          // an entry was removed
    kModifyData,      // a file's content changed
    kRename,          // either side of a move
    kModifyMetadata,  // permissions, times, ownership
    kAccess,          // opened, read, closed
    kOther,
  };
  Kind kind;
  std::vector<std::filesystem::path> paths;
};

// The event a notification stands for, if any: creations, removals, data
// changes and renames of a file with extension "toml" directly inside
// `logs_dir` or `plans_dir`. The first path that matches decides.
std::optional<StorageEvent> process_event(const FsNotification& notification,
                                          const std::filesystem::path& logs_dir,
                                          const std::filesystem::path& plans_dir);

// Turns the notifications of each path into events that never miss the
// last change: a path's event goes out once the path has been quiet for
// kSettle (so the notifications of one save become one event), at the
// latest kWindow after its first pending notification, and never sooner than
// kWindow after the path's previous event. Every notification is therefore
// followed by an event at most kWindow later, and a path yields at most one
// event per kWindow. Forgets a path once its window has passed.
class Debouncer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kWindow{200};
  static constexpr std::chrono::milliseconds kSettle{50};

  // Records a notification that stands for `event`.
  void note(const StorageEvent& event, Clock::time_point now);
  // When the earliest pending event is due, if any is pending.
  std::optional<Clock::time_point> next_due() const;
  // The events due at `now`, in path order; each counts as sent at `now`.
  std::vector<StorageEvent> take_due(Clock::time_point now);

 private:
  struct Pending {
    StorageEvent event;
    Clock::time_point first;
    Clock::time_point last;
  };
  Clock::time_point due(const std::filesystem::path& path, const Pending& pending) const;

  std::map<std::filesystem::path, Pending> pending_;
  std::map<std::filesystem::path, Clock::time_point> last_sent_;
};

// One subscription to a watcher. Closing or destroying it unsubscribes and
// lets the watcher stop once nobody else holds it.
class EventReceiver {
 public:
  EventReceiver(BroadcastReceiver<StorageEvent> receiver, std::shared_ptr<void> source,
                std::optional<std::string> failure)
      : source_(std::move(source)), receiver_(std::move(receiver)), failure_(std::move(failure)) {}

  // Waits at most `timeout` for the next event; after close() reports kClosed.
  Received<StorageEvent> receive_for(std::chrono::milliseconds timeout) {
    return receiver_.receive_for(timeout);
  }
  void close();
  // Why the watcher could not be set up ("Failed to create filesystem
  // watcher: Too many open files"); its channel is closed then.
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  std::shared_ptr<void> source_;  // declared first: released after unsubscribing
  BroadcastReceiver<StorageEvent> receiver_;
  std::optional<std::string> failure_;
};

// The handle of one watcher: subscribes receivers to its channel.
class EventStream {
 public:
  static constexpr size_t kCapacity = 100;

  EventStream(std::shared_ptr<BroadcastChannel<StorageEvent>> channel,
              std::shared_ptr<void> source, std::optional<std::string> failure = std::nullopt)
      : channel_(std::move(channel)), source_(std::move(source)), failure_(std::move(failure)) {}

  // A receiver of every event sent from now on.
  EventReceiver subscribe() { return EventReceiver(channel_->subscribe(), source_, failure_); }

 private:
  std::shared_ptr<BroadcastChannel<StorageEvent>> channel_;
  std::shared_ptr<void> source_;
  std::optional<std::string> failure_;
};

// The watcher of `base_dir`'s logs and plans directories (each
// canonicalised when possible; a directory missing now is never watched by
// it). One watcher thread and inotify instance serve every stream of a
// process on the same directories; a new one starts when none runs, when
// the running one's set-up failed, or when it watches other directories
// than exist now (one was created or removed since). Returns once the
// watches are in place, so no change made after the call is missed. Set-up
// failures are written to standard error, end the thread (which closes the
// channel) and are told by the receivers' failure().
std::shared_ptr<EventStream> spawn_filesystem_watcher(const std::filesystem::path& base_dir);

}  // namespace quor
