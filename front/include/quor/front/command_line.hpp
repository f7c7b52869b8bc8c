// Reading a command line against the command table, as click reads it, for
// the fronts that answer a command before click is imported: the native
// `quor` and the Python command's fast path. Only a plain line is read
// (known options, values that do not look like options, arguments that fit);
// for anything else (help, `--`, a short option with its value attached, a
// value outside its choices, a missing argument) the reading is
// std::nullopt and click reads the line, with its own messages.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace quor::front {

struct CommandLine {
  std::string command;                // the table's path: "start", "timesheet list"
  size_t name_at = 0;                 // where the command's (first) name is in the line
  std::optional<std::string> ledger;  // the root's --ledger, when given
  // Value options and arguments: one item (the last given), or, for a
  // multiple option or a variadic argument, every item in order. Unset ones
  // are absent.
  std::map<std::string, std::vector<std::string>> values;
  std::set<std::string> flags;  // the flags given
};

// `args` (without the program name) read against the command table. A line
// of no command (`quor`, `quor -L DIR`) is `status`'s, named at its end.
std::optional<CommandLine> read_command_line(std::span<const std::string> args);

}  // namespace quor::front
