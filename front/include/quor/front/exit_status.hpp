// The exit status of the `quor` command for each kind of failure: the one
// table every front reads (the native executable, and the Python command
// through the module's private front binding), and the words its help and
// README give each status. Pure data; safe from any thread.
#pragma once

#include <span>
#include <string_view>

#include "quor/utils/error.hpp"

namespace quor::front {

// What a script can tell apart by the status alone.
enum class ExitStatus : int {
  done = 0,
  refused = 1,    // invalid input, a refusal of the ledger's rules, or a fault of the command
  usage = 2,      // a command line that does not read
  not_found = 3,  // a named thing (a day, a session, an identity, the ledger) is absent
  conflict = 4,   // an overlap, a session running, a file changed meanwhile
  io = 5,         // the operating system refused a read or write
};

// The status a failure of cause `code` ends the command with.
ExitStatus exit_status(ErrorCode code);

// The table as help shows it, by status.
struct ExitStatusMeaning {
  ExitStatus status;
  std::string_view meaning;
};
std::span<const ExitStatusMeaning> exit_status_meanings();

}  // namespace quor::front
