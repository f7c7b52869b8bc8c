// A non-owning reference to a workspace, for the managers that refer back to
// the workspace that owns them (no ownership cycle).
#pragma once

#include <memory>

#include "quor/utils/error.hpp"

namespace quor {

class Workspace;

class WorkspaceRef {
 public:
  WorkspaceRef() = default;
  explicit WorkspaceRef(std::weak_ptr<const Workspace> w) : workspace_(std::move(w)) {}
  // The workspace, or "Workspace no longer available".
  Result<std::shared_ptr<const Workspace>> get() const;

 private:
  std::weak_ptr<const Workspace> workspace_;
};

}  // namespace quor
