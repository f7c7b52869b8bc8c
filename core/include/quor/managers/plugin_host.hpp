// What the core needs of the plugin system, without knowing Python: live
// plugin instances, one per remote definition, which act both as plan
// sources and as timesheet audiences. The binding implements these
// interfaces over Python objects; core tests use fakes.
//
// Instances are owned by whoever asked for them. A host is used by one
// caller at a time: the workspace hands it out only under its plugin-manager
// lock (Workspace::lock_plugin_manager).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quor/models/log.hpp"
#include "quor/models/timesheet.hpp"
#include "quor/utils/error.hpp"

namespace quor {

// One plugin instance. Errors of the two calls carry the plugin's failure
// rendered as "qualified.Type: text", without added context: the caller
// adds its own ("Failed to compile timesheet: {}").
class PluginInstance {
 public:
  virtual ~PluginInstance() = default;
  // The instance's id when it has one that is text; nothing otherwise.
  virtual std::optional<std::string> id() const = 0;
  // Has the plugin compile `log` into a timesheet.
  virtual Result<Timesheet> compile_time_sheet(const Log& log) = 0;
  // Hands `timesheet` to the plugin; its return value is ignored.
  virtual Status submit_timesheet(const Timesheet& timesheet) = 0;
};

using PluginInstances = std::vector<std::shared_ptr<PluginInstance>>;

// The plugin manager as the core sees it.
class PluginHost {
 public:
  virtual ~PluginHost() = default;
  // Fresh instances for every remote file, in listing order.
  virtual Result<PluginInstances> plan_remotes() = 0;
  // The same instances asked for as audiences (a failure says so).
  virtual Result<PluginInstances> audiences() { return plan_remotes(); }
  // The first instance of plan_remotes() whose id equals `audience_id`
  // byte for byte, or nothing. A remote that cannot be instantiated fails
  // this call only when it is the remote asked for.
  virtual Result<std::shared_ptr<PluginInstance>> get_audience_by_id(
      std::string_view audience_id) = 0;
};

// A host without plugins: no remotes are instantiated. Serves workspaces
// opened without a plugin runtime (core tools and tests).
class NoPluginHost final : public PluginHost {
 public:
  Result<PluginInstances> plan_remotes() override { return PluginInstances{}; }
  Result<std::shared_ptr<PluginInstance>> get_audience_by_id(std::string_view) override {
    return std::shared_ptr<PluginInstance>{};
  }
};

}  // namespace quor
