// The object behind the Python class Log, shared by the Log registration, the
// managers that hand out logs and the query functions that read them.
//
// A Log is immutable from Python, so its objects share one immutable core
// value instead of each owning a copy: handing a log to the core, or the
// core's log to Python, copies no session. The Session objects of
// `timeline` are made once per log, on first access; they are immutable too,
// so later accesses return a new list of the same objects.
#pragma once

#include <memory>

#include "python/frame.hpp"
#include "quor/models/log.hpp"

namespace quor::py {

struct PyLog {
  PyLog(Log value) : log_value(std::make_shared<const Log>(std::move(value))) {}
  const Log& log() const { return *log_value; }

  std::shared_ptr<const Log> log_value;
  pyb::object timeline;  // a tuple of Session objects once made, else null
};

// The Log held by `value`, or TypeError naming the argument.
const Log& log_arg(pyb::handle value, const char* name);

}  // namespace quor::py
