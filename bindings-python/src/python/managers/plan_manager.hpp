// The Python class PlanManager, for the code that hands one out (the
// workspace's `plans`).
#pragma once

#include <memory>

#include "python/frame.hpp"
#include "quor/managers/plan_manager.hpp"
#include "quor/workspace/workspace.hpp"

namespace quor::py {

// Behind the Python class PlanManager. `workspace` is held (and kept alive)
// when the object comes from a workspace, whose plugin manager `remotes`
// needs; a PlanManager built over a bare storage object has none.
struct PyPlanManager {
  std::shared_ptr<PlanManager> manager;
  std::shared_ptr<Workspace> workspace;
};

// A new Python PlanManager over the workspace's own manager.
pyb::object wrap_plan_manager(std::shared_ptr<Workspace> workspace);

}  // namespace quor::py
