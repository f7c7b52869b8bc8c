/*
 * Maps each error code to the process's exit status, and lists every status with its help text.
 */
#include "quor/front/exit_status.hpp"

#include <array>

namespace quor::front {

ExitStatus exit_status(ErrorCode code) {
  switch (code) {
    case ErrorCode::not_found:
    case ErrorCode::uninitialized:  // no ledger where one was named
      return ExitStatus::not_found;
    case ErrorCode::conflict:
    case ErrorCode::changed_since_read:
      return ExitStatus::conflict;
    case ErrorCode::io:
      return ExitStatus::io;
    case ErrorCode::unspecified:
    case ErrorCode::invalid_input:
    case ErrorCode::refused:
      return ExitStatus::refused;
  }
  // Reached only if a value outside the listed enumerators is passed; it falls back to refused.
  return ExitStatus::refused;
}

// The table holds six statuses. Usage is one of them, although exit_status maps no error code to
// it.
std::span<const ExitStatusMeaning> exit_status_meanings() {
  static constexpr std::array<ExitStatusMeaning, 6> kTable{{
      {ExitStatus::done, "done"},
      {ExitStatus::refused, "refused: invalid input, or a change the ledger's rules forbid"},
      {ExitStatus::usage, "usage: an unknown option, a missing argument"},
      {ExitStatus::not_found, "not found: no such day, session, identity, timesheet or ledger"},
      {ExitStatus::conflict, "conflict: an overlap, a session running, a file changed meanwhile"},
      {ExitStatus::io, "a read or write of a file failed"},
  }};
  return kTable;
}

}  // namespace quor::front
