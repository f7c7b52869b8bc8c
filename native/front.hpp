// What the native front answers for a command line it reads plainly: the
// lines the core's front composes for the command, or a hand-over when the
// core cannot answer it exactly as the Python command would.
#pragma once

#include <string>
#include <vector>

#include "command_line.hpp"

namespace quor::native {

struct Answer {
  bool handover = true;  // nothing was printed or written: the Python command runs it
  int exit_code = 0;
};

// Runs `line` (whose ledger has no history) through the core's front and
// prints its lines; returns handover untouched when the core would not answer.
Answer answer(const CommandLine& line);

}  // namespace quor::native
