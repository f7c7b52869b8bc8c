// What the native front answers for a command line it reads plainly: the
// core's front runs the command (quor/front/commands.hpp) and its lines are
// printed as the Python command prints them, or, when the core would not
// answer exactly as the Python command does, nothing is printed or written
// and the line is handed over.
#pragma once

#include <span>
#include <string>

#include "quor/front/command_line.hpp"

namespace quor::native {

using front::CommandLine;

struct Answer {
  bool handover = true;  // nothing was printed or written: the Python command runs it
  int exit_code = 0;
};

// Whether the native front answers `line`: its command is a native one of
// the table and the line gives no value beyond those the table says the
// native front reads (any other, a new option too, is the Python command's).
bool answers(const CommandLine& line);

// Runs `line`, read from `args`, through the core's front; a change it makes
// is recorded in the ledger's history where it keeps one.
Answer answer(const CommandLine& line, std::span<const std::string> args);

// Completes a sync a fault stopped midway (its journal in .git/quor-move),
// under the ledger's update lock, before a command reads the ledger; false
// when that failed (the Python command then says why).
bool completed_interrupted_sync(const std::string& ledger);

}  // namespace quor::native
