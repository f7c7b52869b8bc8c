// The Python class PluginManager, for the code that hands one out (the
// workspace's `plugins`).
#pragma once

#include <memory>
#include <mutex>

#include "python/managers/plugin_manager.hpp"

namespace quor::py {

// A plugin manager behind the Python object's own lock, shared by every
// Python object made from one handle. An internal failure inside a call
// poisons it: every later call fails.
struct LockedPluginManager {
  explicit LockedPluginManager(PluginManager manager) : manager(std::move(manager)) {}
  std::mutex mutex;
  bool poisoned = false;
  PluginManager manager;
};

struct PyPluginManager {
  std::shared_ptr<LockedPluginManager> handle;
};

// A handle on a copy of the workspace's plugin manager (sharing its plugin
// cache), taken under the workspace's plugin-manager lock.
std::shared_ptr<LockedPluginManager> share_plugin_manager(const Workspace& workspace);

// A new Python PluginManager over `handle`.
pyb::object wrap_plugin_manager(std::shared_ptr<LockedPluginManager> handle);

}  // namespace quor::py
