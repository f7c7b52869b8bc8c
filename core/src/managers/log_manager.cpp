#include "quor/managers/log_manager.hpp"

#include "quor/utils/strings.hpp"

namespace quor {

Result<std::string> LogManager::read_log_raw(CivilDate date) const {
  return with_context(storage_->read_string(storage_->log_file_path(date)),
                      format("Failed to read log file for {}", date.to_string()));
}

}  // namespace quor
