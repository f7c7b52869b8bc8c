// The plugin manager: finds the Python plugins of a ledger
// (plugins/<name>/plugin/plugin.py), loads their classes once, and turns
// every remote definition into a live plugin instance, which serves as a
// plan source and as a timesheet audience. It is the workspace's PluginHost.
// A front end may ship plugins of its own: the folders listed in the
// package's private quor_core._packaged_plugins (<dir>/<name>/plugin/plugin.py)
// are scanned before the ledger's, and a ledger plugin of the same name wins.
//
// Threads: every operation runs Python code on the calling thread, which
// must hold the GIL, and must have exclusive use of the manager (the
// workspace's plugin-manager lock, or the Python class's own lock). Copies
// share the storage and the plugin cache; the cache has a lock of its own,
// held only to test, read or replace it.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "python/frame.hpp"
#include "quor/managers/plugin_host.hpp"
#include "quor/detail/toml_table_access.hpp"
#include "quor/models/remote.hpp"
#include "quor/storage/storage.hpp"
#include "quor/workspace/workspace.hpp"

namespace quor::py {

class PluginManager final : public PluginHost {
 public:
  explicit PluginManager(std::shared_ptr<Storage> storage);

  std::filesystem::path plugin_dir() const { return storage_->plugins_dir(); }

  // Scans the plugins directory once per cache: for every plugin the last
  // non-abstract PlanSource/Audience subclass of its module. A module that
  // raises is kept as broken: it fails only the instantiations that name it.
  // Other Python failures (a plugin directory name that is not UTF-8, the
  // plugin bases not importable) fail the whole scan ("Python error: {}")
  // and cache nothing.
  Status load_plugins();

  // The loaded plugin classes by name; nothing while the cache is absent.
  std::optional<std::vector<std::pair<std::string, pyb::object>>> loaded_plugins() const;

  // Runs the plugin's module anew and constructs its first qualifying class
  // with (plugin_name, instance_name, config, defaults, state_dir), after
  // creating plugin_state/<instance_name>. An instance name that is not a
  // plain file name is refused before anything runs.
  Result<pyb::object> instantiate_plugin(std::string_view plugin_name,
                                         std::string_view instance_name,
                                         const toml::table& config, const toml::table& defaults);

  // Every remote definition (remotes/*.toml), in listing order.
  Result<std::vector<Remote>> get_remote_configs();

  // Fresh Python instances, one per remote file, in listing order. A remote
  // that cannot be instantiated fails the call, naming the remote and its
  // plugin; `role` ("plan remote", "audience") says what it was wanted as.
  Result<std::vector<pyb::object>> plan_remote_objects(std::string_view role = kPlanRemote);
  // The first remote instance whose `id` is the text `audience_id`: the
  // remote of that id is tried first, so only its plugin runs when the
  // plugin keeps the remote's id. Remotes that cannot be instantiated fail
  // the call only when their id is the one asked for.
  Result<std::optional<pyb::object>> audience_object_by_id(std::string_view audience_id);

  static constexpr std::string_view kPlanRemote = "plan remote";
  static constexpr std::string_view kAudience = "audience";

  // PluginHost
  Result<PluginInstances> plan_remotes() override;
  Result<PluginInstances> audiences() override;
  Result<std::shared_ptr<PluginInstance>> get_audience_by_id(
      std::string_view audience_id) override;

 private:
  struct LoadedPlugin {
    std::filesystem::path file;
    pyb::object cls;  // None when the module raised while loading
  };
  using PluginMap = std::unordered_map<std::string, LoadedPlugin>;
  // Absent until the first successful scan, then never replaced.
  struct Cache {
    ~Cache();
    mutable std::mutex mutex;
    std::optional<PluginMap> map;
  };

  Result<PluginMap> scan(const std::vector<std::filesystem::path>& entries);
  // The plugin folders of the directories listed in quor_core._packaged_plugins
  // (none unless a front end ships plugins of its own), each sorted by name.
  static Result<std::vector<std::filesystem::path>> packaged_entries();
  Result<std::filesystem::path> cached_file(std::string_view plugin_name) const;
  Result<pyb::object> build_instance(std::string_view plugin_name,
                                     std::string_view instance_name,
                                     const std::filesystem::path& file,
                                     const std::filesystem::path& state_dir,
                                     const toml::table& config, const toml::table& defaults);
  Result<Remote> read_remote(const std::filesystem::path& file);
  Result<pyb::object> remote_object(const Remote& remote, std::string_view role);
  Result<std::vector<std::filesystem::path>> list_remote_files();

  std::shared_ptr<Storage> storage_;
  std::shared_ptr<Cache> cache_;
};

// Any Python object as a plugin instance (e.g. the plugin argument of
// TimesheetManager.compile). Holds a reference to it.
std::shared_ptr<PluginInstance> plugin_instance_from_py(pyb::handle obj);

// The Python object behind an instance made by plugin_instance_from_py or
// by PluginManager; an internal failure for any other instance.
pyb::object plugin_instance_to_py(const PluginInstance& instance);

// How the command has a plugin submit: `runner(method, timesheet)` in place
// of `method(timesheet)`, so that what the plugin raises (a server's answer
// echoing a token) has the command's secrets hidden before the core stores
// it. None (the default) calls the method itself.
void set_submission_runner(pyb::object runner);

// The factory that makes a workspace's plugin manager a PluginManager.
PluginHostFactory python_plugin_host_factory();

}  // namespace quor::py
