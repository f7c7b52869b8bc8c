// The Python class TimesheetManager, for the code that hands one out (the
// workspace's `timesheets`).
#pragma once

#include <memory>

#include "python/frame.hpp"
#include "quor/managers/timesheet_manager.hpp"
#include "quor/workspace/workspace.hpp"

namespace quor::py {

// Behind the Python class TimesheetManager: the workspace's core manager and
// an owning reference to the workspace, which the core manager reaches only
// weakly: like the other managers, it keeps its workspace alive.
struct PyTimesheetManager {
  std::shared_ptr<TimesheetManager> manager;
  std::shared_ptr<Workspace> workspace;
};

// A new Python TimesheetManager sharing `workspace`'s manager.
pyb::object wrap_timesheet_manager(std::shared_ptr<Workspace> workspace);

}  // namespace quor::py
