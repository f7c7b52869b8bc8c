#include "quor/workspace/workspace.hpp"

#include "quor/storage/file_system_storage.hpp"
#include "quor/utils/strings.hpp"
#include "quor/utils/time_zone.hpp"

namespace quor {
namespace {

class SystemClock final : public Clock {
 public:
  Instant now() const override {
    return std::chrono::time_point_cast<Nanos>(std::chrono::system_clock::now());
  }
};

}  // namespace

std::shared_ptr<const Clock> system_clock() {
  static const auto clock = std::make_shared<const SystemClock>();
  return clock;
}

Workspace::Workspace(Config config, std::shared_ptr<Storage> storage,
                     std::shared_ptr<const Clock> clock)
    : config_(std::move(config)),
      storage_(std::move(storage)),
      clock_(std::move(clock)),
      zone_(find_time_zone(config_.timezone)),
      identity_manager_(std::make_shared<IdentityManager>(storage_)) {
  if (zone_ == nullptr) throw InternalFailure("configured zone vanished from the database");
}

Result<std::shared_ptr<Workspace>> Workspace::create(std::shared_ptr<const Clock> clock) {
  std::shared_ptr<Storage> storage = QUOR_TRY(FileSystemStorage::create());
  return with_storage(std::move(storage), std::move(clock));
}

Result<std::shared_ptr<Workspace>> Workspace::with_storage(std::shared_ptr<Storage> storage,
                                                           std::shared_ptr<const Clock> clock) {
  std::string text = QUOR_TRY(storage->read_string(storage->config_file()));
  auto config = Config::from_toml(text);
  if (!config) {
    return fail(std::move(config).error().context(
        format("Failed to parse config: {}", config.error().outermost())));
  }
  return std::make_shared<Workspace>(std::move(*config), std::move(storage), std::move(clock));
}

ZonedInstant Workspace::now() const { return ZonedInstant(clock_->now(), zone_); }

CivilDate Workspace::today() const { return now().local_date(); }

Result<std::shared_ptr<const Workspace>> WorkspaceRef::get() const {
  auto workspace = workspace_.lock();
  if (!workspace) return fail("Workspace no longer available");
  return workspace;
}

}  // namespace quor
