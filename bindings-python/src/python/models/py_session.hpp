// The Python Session class's value type, and conversions for the other
// classes that hand sessions to Python or take them from it (Log, managers,
// timesheets).
#pragma once

#include <pybind11/pybind11.h>

#include "quor/models/session.hpp"

namespace quor::py {

// The object behind a Python Session: its own copy of a core Session.
struct PySession {
  Session session;
};

// A new Python Session holding a copy of `session`.
pybind11::object session_to_py(const Session& session);
// The session held by a Python Session, or nullptr when `value` is not one.
const Session* session_from_py(pybind11::handle value);

}  // namespace quor::py
