// The Python class TimesheetManager, for the code that hands one out (the
// workspace's `timesheets`).
#pragma once

#include <memory>

#include "python/frame.hpp"
#include "quor/managers/timesheet_manager.hpp"

namespace quor::py {

// Behind the Python class TimesheetManager: holds only its core manager,
// whose weak reference reaches the workspace while something else keeps it.
struct PyTimesheetManager {
  std::shared_ptr<TimesheetManager> manager;
};

// A new Python TimesheetManager sharing `manager`.
pyb::object wrap_timesheet_manager(std::shared_ptr<TimesheetManager> manager);

}  // namespace quor::py
