/*
 * Builds a Workspace from a storage's config file and wires up its managers. It supplies a shared
 * system clock when none is given, serves the plugin manager under a lock, and gives the current
 * instant and date in the configured zone. Construction takes two steps: with_storage makes the
 * shared Workspace, then create_managers hands managers a weak reference to it. WorkspaceRef::get
 * turns that reference back into the workspace, or into a not_found failure once the workspace is
 * gone.
 */
#include "quor/workspace/workspace.hpp"

#include "quor/storage/file_system_storage.hpp"
#include "quor/utils/strings.hpp"
#include "quor/utils/time_zone.hpp"

namespace quor {
namespace {

class SystemClock final : public Clock {
 public:
  Instant now() const override {
    // Truncated toward zero to Nanos.
    return std::chrono::time_point_cast<Nanos>(std::chrono::system_clock::now());
  }
};

}  // namespace

std::shared_ptr<const Clock> system_clock() {
  // One clock for the whole process, created on the first call and shared by every workspace given
  // no clock of its own.
  static const auto clock = std::make_shared<const SystemClock>();
  return clock;
}

Workspace::Workspace(Config config, std::shared_ptr<Storage> storage, WorkspaceOptions options)
    : config_(std::move(config)),
      storage_(std::move(storage)),
      options_(std::move(options)),
      zone_(find_time_zone(config_.timezone)) {
  if (zone_ == nullptr) throw InternalFailure("configured zone vanished from the database");
  if (!options_.clock) options_.clock = system_clock();
}

// In the order the managers depend on one another; the back-references
// become upgradable once the shared workspace exists, hence not in the
// constructor.
void Workspace::create_managers() {
  WorkspaceRef self(weak_from_this());
  plan_manager_ = std::make_shared<PlanManager>(storage_);
  log_manager_ = std::make_shared<LogManager>(storage_, self, zone_);
  timesheet_manager_ = std::make_shared<TimesheetManager>(storage_, self);
  identity_manager_ = std::make_shared<IdentityManager>(storage_);
  plugin_manager_ = options_.plugin_host ? options_.plugin_host(storage_) : nullptr;
  // A plugin factory may return null; the fallback keeps plugin_manager_ set, which
  // lock_plugin_manager dereferences.
  if (!plugin_manager_) plugin_manager_ = std::make_shared<NoPluginHost>();
}

Result<std::shared_ptr<Workspace>> Workspace::create(WorkspaceOptions options) {
  std::shared_ptr<Storage> storage = QUOR_TRY(FileSystemStorage::create());
  return with_storage(std::move(storage), std::move(options));
}

Result<std::shared_ptr<Workspace>> Workspace::with_storage(std::shared_ptr<Storage> storage,
                                                           WorkspaceOptions options) {
  std::string text = QUOR_TRY(storage->read_string(storage->config_file()));
  auto config = Config::from_toml(text);
  if (!config) {
    // The config error is kept and wrapped with a line naming its outermost message.
    return fail(std::move(config).error().context(
        format("Failed to parse config: {}", config.error().outermost())));
  }
  auto workspace =
      std::make_shared<Workspace>(std::move(*config), std::move(storage), std::move(options));
  workspace->create_managers();
  return workspace;
}

PluginManagerLock Workspace::lock_plugin_manager() const {
  // Trying first means an uncontended lock never calls blocking_wait; when contended, the blocking
  // lock() runs inside that callback. The lock moves into the returned guard and is held for that
  // guard's lifetime.
  std::unique_lock<std::mutex> lock(plugin_mutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    if (options_.blocking_wait) {
      options_.blocking_wait([&lock] { lock.lock(); });
    } else {
      lock.lock();
    }
  }
  return PluginManagerLock(std::move(lock), *plugin_manager_);
}

ZonedInstant Workspace::now() const { return ZonedInstant(options_.clock->now(), zone_); }

CivilDate Workspace::today() const { return now().local_date(); }

Result<std::shared_ptr<const Workspace>> WorkspaceRef::get() const {
  auto workspace = workspace_.lock();
  if (!workspace) return fail(ErrorCode::not_found, "Workspace no longer available");
  return workspace;
}

}  // namespace quor
