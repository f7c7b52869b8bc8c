// The reading commands the native front answers over a range of days: their
// options read from the command line as the Python command reads them, or a
// handover where the Python command words a usage error or draws for a
// terminal.
#pragma once

#include "quor/front/command_line.hpp"
#include "quor/front/commands.hpp"
#include "quor/workspace/workspace.hpp"

namespace quor::native {

// `quor report` without --amounts (rates are priced by the Python command).
front::FrontResult report(const Workspace& ws, const front::CommandLine& line,
                          const ZonedInstant& now);

// `quor export` as CSV or JSON to standard output (the other formats and
// --output are the Python command's).
front::FrontResult export_(const Workspace& ws, const front::CommandLine& line);

}  // namespace quor::native
