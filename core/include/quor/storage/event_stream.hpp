// Change events of a ledger: which file-system notifications in the `logs`
// and `plans` directories become events, the per-path debounce that turns
// one save into one event, and the handle of a watcher thread that feeds a
// broadcast channel of capacity 100.
//
// A watcher thread lives as long as its `EventStream` handle or any receiver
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

// Lets through at most one event per path in any 200 ms: an event for a path
// whose last admitted event is no more than 200 ms old is dropped, and the
// dropped one does not extend the window. Remembers every path it has seen.
class Debouncer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kWindow{200};

  bool admit(const std::filesystem::path& path, Clock::time_point now);

 private:
  std::map<std::filesystem::path, Clock::time_point> last_sent_;
};

// One subscription to a watcher. Closing or destroying it unsubscribes and
// lets the watcher stop once nobody else holds it.
class EventReceiver {
 public:
  EventReceiver(BroadcastReceiver<StorageEvent> receiver, std::shared_ptr<void> source)
      : source_(std::move(source)), receiver_(std::move(receiver)) {}

  // Waits at most `timeout` for the next event; after close() reports kClosed.
  Received<StorageEvent> receive_for(std::chrono::milliseconds timeout) {
    return receiver_.receive_for(timeout);
  }
  void close();

 private:
  std::shared_ptr<void> source_;  // declared first: released after unsubscribing
  BroadcastReceiver<StorageEvent> receiver_;
};

// The handle of one watcher: subscribes receivers to its channel.
class EventStream {
 public:
  static constexpr size_t kCapacity = 100;

  EventStream(std::shared_ptr<BroadcastChannel<StorageEvent>> channel,
              std::shared_ptr<void> source)
      : channel_(std::move(channel)), source_(std::move(source)) {}

  // A receiver of every event sent from now on.
  EventReceiver subscribe() { return EventReceiver(channel_->subscribe(), source_); }

 private:
  std::shared_ptr<BroadcastChannel<StorageEvent>> channel_;
  std::shared_ptr<void> source_;
};

// Starts an inotify watcher thread over `base_dir`'s logs and plans
// directories (each canonicalised when possible; a directory missing now is
// never watched). Returns once the watches are in place, so no change made
// after the call is missed. Set-up failures are written to standard error and
// end the thread, which closes the channel.
std::shared_ptr<EventStream> spawn_filesystem_watcher(const std::filesystem::path& base_dir);

}  // namespace quor
