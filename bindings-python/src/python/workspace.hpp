// The Python class Workspace and what manager classes need from it.
#pragma once

#include <memory>

#include "python/frame.hpp"
#include "quor/workspace/workspace.hpp"

namespace quor::py {

// Behind the Python class Workspace: an owning reference to the core
// workspace. Manager handles are made on each property access from it.
struct PyWorkspace {
  std::shared_ptr<Workspace> workspace;
};

}  // namespace quor::py
