// The object behind the Python class Log: one owned Log value. Shared by the
// Log registration and the query functions, which read Log arguments.
#pragma once

#include "python/frame.hpp"
#include "quor/models/log.hpp"

namespace quor::py {

struct PyLog {
  Log log;
};

// The Log held by `value`, or TypeError naming the argument.
const Log& log_arg(pyb::handle value, const char* name);

}  // namespace quor::py
