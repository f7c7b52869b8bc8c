/*
 * Turns raw file-system notifications into log and plan change events and limits how often each
 * path is reported. process_event keeps only counted changes to ".toml" files that sit directly in
 * the logs or plans folder. Debouncer keeps one pending event per path: note records it, next_due
 * gives the earliest time one is ready (for a wait), and take_due releases the due events and
 * records when each path was sent.
 */
#include "quor/storage/event_stream.hpp"

#include <algorithm>

namespace quor {
namespace fs = std::filesystem;
namespace {

// Only creation, removal, data changes and renames count; metadata, access and other kinds are
// dropped.
bool counts(FsNotification::Kind kind) {
  using Kind = FsNotification::Kind;
  return kind == Kind::kCreate || kind == Kind::kRemove || kind == Kind::kModifyData ||
         kind == Kind::kRename;
}

}  // namespace

std::string_view StorageEvent::type_name() const {
  return kind == Kind::kLogChanged ? "log_changed" : "plan_changed";
}

// The first path that qualifies decides the event. The parent folder is compared by exact path
// equality, so files in subfolders are ignored. The folders must be given in the same form as the
// notification's paths.
std::optional<StorageEvent> process_event(const FsNotification& notification,
                                          const fs::path& logs_dir, const fs::path& plans_dir) {
  if (!counts(notification.kind)) return std::nullopt;
  for (const fs::path& path : notification.paths) {
    if (path.extension() != ".toml") continue;
    fs::path parent = path.parent_path();
    if (parent == logs_dir) return StorageEvent{StorageEvent::Kind::kLogChanged, path};
    if (parent == plans_dir) return StorageEvent{StorageEvent::Kind::kPlanChanged, path};
  }
  return std::nullopt;
}

void Debouncer::note(const StorageEvent& event, Clock::time_point now) {
  // A repeated note keeps the first time but replaces the event and the last time. The pending
  // event therefore carries the latest kind for that path.
  auto [it, inserted] = pending_.try_emplace(event.path, Pending{event, now, now});
  if (inserted) return;
  it->second.event = event;
  it->second.last = now;
}

Debouncer::Clock::time_point Debouncer::due(const fs::path& path, const Pending& pending) const {
  // An event is due once kSettle has passed with no new note, but no later than kWindow after its
  // first note. It is never due sooner than kWindow after the same path was last sent.
  Clock::time_point at = std::min(pending.last + kSettle, pending.first + kWindow);
  auto sent = last_sent_.find(path);
  if (sent != last_sent_.end()) at = std::max(at, sent->second + kWindow);
  return at;
}

std::optional<Debouncer::Clock::time_point> Debouncer::next_due() const {
  std::optional<Clock::time_point> earliest;
  for (const auto& [path, pending] : pending_) {
    Clock::time_point at = due(path, pending);
    if (!earliest || at < *earliest) earliest = at;
  }
  return earliest;
}

std::vector<StorageEvent> Debouncer::take_due(Clock::time_point now) {
  // A send time older than kWindow could only push a due time to a point already past, so dropping
  // it changes nothing that is due now.
  std::erase_if(last_sent_, [&](const auto& sent) { return now - sent.second > kWindow; });
  std::vector<StorageEvent> events;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (due(it->first, it->second) > now) {
      ++it;
      continue;
    }
    last_sent_[it->first] = now;
    events.push_back(std::move(it->second.event));
    it = pending_.erase(it);
  }
  return events;
}

void EventReceiver::close() {
  receiver_.close();
  source_.reset();
}

}  // namespace quor
