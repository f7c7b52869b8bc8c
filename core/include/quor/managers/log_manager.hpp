// The only component that reads and writes day logs: maps dates to log
// files, and implements starting and stopping sessions, the midnight
// carry-over of a running session, and the bulk operations across all logs.
//
// Holds its storage, the zone of logs that do not exist yet, and a weak
// reference to its workspace (for now, today and the plan manager). Takes
// no lock: two writers of one day race and the last write wins.
#pragma once

#include <memory>
#include <string>

#include "quor/models/log.hpp"
#include "quor/storage/storage.hpp"
#include "quor/utils/civil_date.hpp"
#include "quor/utils/error.hpp"
#include "quor/workspace/workspace_ref.hpp"

namespace quor {

class LogManager {
 public:
  LogManager(std::shared_ptr<Storage> storage, WorkspaceRef workspace, const date::time_zone* zone)
      : storage_(std::move(storage)), workspace_(std::move(workspace)), zone_(zone) {}

  // The stored text of the date's log file, with context "Failed to read log
  // file for {}".
  Result<std::string> read_log_raw(CivilDate date) const;

 private:
  std::shared_ptr<Storage> storage_;
  WorkspaceRef workspace_;
  const date::time_zone* zone_;
};

}  // namespace quor
