// The Python class LogManager, for the code that hands one out (the
// workspace's `logs`).
#pragma once

#include <memory>

#include "python/frame.hpp"
#include "quor/managers/log_manager.hpp"
#include "quor/workspace/workspace.hpp"

namespace quor::py {

// Behind the Python class LogManager: an owning reference to the workspace,
// which keeps it alive (and reads now for start_session), and its own copy
// of the workspace's log manager.
struct PyLogManager {
  std::shared_ptr<Workspace> workspace;
  LogManager manager;
};

// A new Python LogManager over a copy of `workspace`'s log manager.
pyb::object wrap_log_manager(std::shared_ptr<Workspace> workspace);

}  // namespace quor::py
