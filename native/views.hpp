// The reading commands the native front answers over a range of days, and
// `plans` of a day: their options read from the command line as the Python
// command reads them, or a handover where the Python command words a usage
// error or runs a plugin.
#pragma once

#include "quor/front/command_line.hpp"
#include "quor/front/commands.hpp"
#include "quor/workspace/workspace.hpp"

namespace quor::native {

// `quor report`, with --amounts priced at the rates of rates.toml; a rates
// file that does not read is handed over, for the Python command to word.
front::FrontResult report(const Workspace& ws, const front::CommandLine& line,
                          const ZonedInstant& now);

// `quor export` in every format, to standard output or --output.
front::FrontResult export_(const Workspace& ws, const front::CommandLine& line,
                           const ZonedInstant& now);

// `quor sessions` (a filter that does not read is the Python command's to word).
front::FrontResult sessions(const Workspace& ws, const front::CommandLine& line,
                            const ZonedInstant& now);

// `quor gaps`.
front::FrontResult gaps(const Workspace& ws, const front::CommandLine& line,
                        const ZonedInstant& now);

// `quor plans` without --pull (which runs plugins: the Python command's).
front::FrontResult plans(const Workspace& ws, const front::CommandLine& line);

}  // namespace quor::native
