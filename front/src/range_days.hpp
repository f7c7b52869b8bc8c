// Internal to the front layer: the stored days of a range as the commands
// over a range read them. Only days that have a file are read and none is
// carried over, so that reading never writes; a day that does not read is
// left out and named, and the command, after showing the others, fails
// with `incomplete`, so that neither a person nor a script takes its total
// for complete.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quor/front/terminal.hpp"
#include "quor/workspace/workspace.hpp"

namespace quor::front {

struct RangeDays {
  std::vector<Log> logs;  // oldest first
  std::vector<std::pair<CivilDate, std::string>> unreadable;  // each with why
};

// The days of [first, last], each bound open when absent. An error only when
// the log folder cannot be listed.
Result<RangeDays> read_range_days(const Workspace& ws, std::optional<CivilDate> first,
                                  std::optional<CivilDate> last);

// "left out 2 days that do not read, so the above is incomplete: DAY (why); ..."
Failure incomplete(const std::vector<std::pair<CivilDate, std::string>>& days);

// Pointers to `logs`, for the functions that read logs held elsewhere.
std::vector<const Log*> pointers(const std::vector<Log>& logs);

}  // namespace quor::front
