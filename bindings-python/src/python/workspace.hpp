// The Python class Workspace and what manager classes need from it.
#pragma once

#include <memory>

#include "python/frame.hpp"
#include "python/managers/py_plugin_manager.hpp"
#include "quor/workspace/workspace.hpp"

namespace quor::py {

// Behind the Python class Workspace: an owning reference to the core
// workspace. Manager handles are made on each property access from it.
struct PyWorkspace {
  std::shared_ptr<Workspace> workspace;
  // A copy of the workspace's plugin manager, made at construction.
  std::shared_ptr<LockedPluginManager> plugins;
};

}  // namespace quor::py
