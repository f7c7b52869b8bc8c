// The Python class IdentityManager, for the code that hands one out (the
// workspace's `identities`).
#pragma once

#include <memory>

#include "python/frame.hpp"
#include "quor/managers/identity_manager.hpp"

namespace quor::py {

// Behind the Python class IdentityManager: holds only its core manager.
struct PyIdentityManager {
  std::shared_ptr<IdentityManager> manager;
};

// A new Python IdentityManager sharing `manager`.
pyb::object wrap_identity_manager(std::shared_ptr<IdentityManager> manager);

}  // namespace quor::py
