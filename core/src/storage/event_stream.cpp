#include "quor/storage/event_stream.hpp"

namespace quor {
namespace fs = std::filesystem;
namespace {

bool counts(FsNotification::Kind kind) {
  using Kind = FsNotification::Kind;
  return kind == Kind::kCreate || kind == Kind::kRemove || kind == Kind::kModifyData ||
         kind == Kind::kRename;
}

}  // namespace

std::string_view StorageEvent::type_name() const {
  return kind == Kind::kLogChanged ? "log_changed" : "plan_changed";
}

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

bool Debouncer::admit(const fs::path& path, Clock::time_point now) {
  auto [it, inserted] = last_sent_.try_emplace(path, now);
  if (inserted) return true;
  if (now - it->second <= kWindow) return false;
  it->second = now;
  return true;
}

void EventReceiver::close() {
  receiver_.close();
  source_.reset();
}

}  // namespace quor
