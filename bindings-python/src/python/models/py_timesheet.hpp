// The Python classes Timesheet, TimesheetMeta and SubmittableTimesheet: their
// value types, and conversions for the code that hands timesheets to Python
// or takes them from it (the timesheet manager, audience plugins).
#pragma once

#include <pybind11/pybind11.h>

#include "quor/models/timesheet.hpp"

namespace quor::py {

// Each Python object holds its own copy of the core value.
struct PyTimesheet {
  Timesheet value;
};
struct PyTimesheetMeta {
  TimesheetMeta value;
};
struct PySubmittableTimesheet {
  SubmittableTimesheet value;
};

// A new Python Timesheet holding a copy of `sheet`.
pybind11::object timesheet_to_py(const Timesheet& sheet);
// The timesheet held by a Python Timesheet, or nullptr when `value` is not one.
const Timesheet* timesheet_from_py(pybind11::handle value);

}  // namespace quor::py
