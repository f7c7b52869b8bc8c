// The life of a timesheet: compiled by an audience plugin from a day's log
// and stamped with the stored log's hash, signed, stored beside its
// metadata under timesheets/<audience>/<date>.json, checked for staleness
// and submitted with the outcome recorded.
//
// Holds its storage and a weak reference to its workspace (for the log,
// identity and plugin managers). Caches nothing.
#pragma once

#include <memory>

#include "quor/storage/storage.hpp"
#include "quor/workspace/workspace_ref.hpp"

namespace quor {

class TimesheetManager {
 public:
  TimesheetManager(std::shared_ptr<Storage> storage, WorkspaceRef workspace)
      : storage_(std::move(storage)), workspace_(std::move(workspace)) {}

 private:
  std::shared_ptr<Storage> storage_;
  WorkspaceRef workspace_;
};

}  // namespace quor
