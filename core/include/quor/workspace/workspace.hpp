// The workspace binds one ledger (a Storage) to its configuration and to one
// instance of each manager, and is the single source of "now", "today" and
// the ledger's time zone.
//
// Created once per opening and immutable afterwards, so it may be shared by
// all threads. Managers that need the clock, the configuration or another
// manager hold a weak reference (`WorkspaceRef`) and upgrade it at the moment
// of use; once the workspace is gone that fails with "Workspace no longer
// available". The plugin manager is the only mutable part: it is reached
// only through `lock_plugin_manager`, which holds the workspace's lock.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "quor/managers/identity_manager.hpp"
#include "quor/managers/log_manager.hpp"
#include "quor/managers/plan_manager.hpp"
#include "quor/managers/plugin_host.hpp"
#include "quor/managers/timesheet_manager.hpp"
#include "quor/models/config.hpp"
#include "quor/storage/storage.hpp"
#include "quor/workspace/clock.hpp"
#include "quor/workspace/workspace_ref.hpp"

namespace quor {

// Builds the plugin manager of a workspace over its storage. Without one the
// workspace has no plugins (NoPluginHost).
using PluginHostFactory = std::function<std::shared_ptr<PluginHost>(std::shared_ptr<Storage>)>;

// Runs a blocking wait. The binding passes one that lets other interpreter
// threads run meanwhile; the default simply waits.
using BlockingWait = std::function<void(const std::function<void()>& wait)>;

struct WorkspaceOptions {
  std::shared_ptr<const Clock> clock = system_clock();
  PluginHostFactory plugin_host;
  BlockingWait blocking_wait;
};

// The plugin manager, held exclusively for the life of this guard.
class PluginManagerLock {
 public:
  PluginManagerLock(std::unique_lock<std::mutex> lock, PluginHost& host)
      : lock_(std::move(lock)), host_(&host) {}
  PluginHost& operator*() const { return *host_; }
  PluginHost* operator->() const { return host_; }

 private:
  std::unique_lock<std::mutex> lock_;
  PluginHost* host_;
};

class Workspace : public std::enable_shared_from_this<Workspace> {
 public:
  // Over the discovered file-system ledger ($QUOR_DIR or ~/.quor).
  static Result<std::shared_ptr<Workspace>> create(WorkspaceOptions options = {});
  // Reads config.toml through `storage`: its read error unchanged, or
  // "Failed to parse config: {}" with the reader's message.
  static Result<std::shared_ptr<Workspace>> with_storage(std::shared_ptr<Storage> storage,
                                                         WorkspaceOptions options = {});

  const Config& config() const { return config_; }
  const std::shared_ptr<Storage>& storage() const { return storage_; }
  const TimeZone* zone() const { return zone_; }
  const std::shared_ptr<PlanManager>& plan_manager() const { return plan_manager_; }
  const std::shared_ptr<LogManager>& log_manager() const { return log_manager_; }
  const std::shared_ptr<TimesheetManager>& timesheet_manager() const { return timesheet_manager_; }
  const std::shared_ptr<IdentityManager>& identity_manager() const { return identity_manager_; }

  // The plugin manager under the workspace's lock, waited for through the
  // options' blocking wait.
  PluginManagerLock lock_plugin_manager() const;

  // The clock's current instant read in the configured zone.
  ZonedInstant now() const;
  // The local date of now() in the configured zone.
  CivilDate today() const;

  Workspace(Config config, std::shared_ptr<Storage> storage, WorkspaceOptions options);

 private:
  void create_managers();

  Config config_;
  std::shared_ptr<Storage> storage_;
  WorkspaceOptions options_;
  const TimeZone* zone_;
  std::shared_ptr<PlanManager> plan_manager_;
  std::shared_ptr<LogManager> log_manager_;
  std::shared_ptr<TimesheetManager> timesheet_manager_;
  std::shared_ptr<IdentityManager> identity_manager_;
  std::shared_ptr<PluginHost> plugin_manager_;
  mutable std::mutex plugin_mutex_;
};

}  // namespace quor
