// The native front's reading of a command line: which command, which ledger,
// and the values of its options and argument, following the Python fast
// path's rules exactly. A line those rules would not read plainly is not
// read at all (std::nullopt), and the Python command gets it unchanged.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "manifest_types.hpp"

namespace quor::native {

struct CommandLine {
  std::string command;
  std::optional<std::string> ledger;  // the root group's --ledger, when given
  // Value options and the argument: one item (the last given), or, for a list
  // option or a variadic argument, every item in order. Unset ones are absent.
  std::map<std::string, std::vector<std::string>> values;
  std::set<std::string> flags;  // the flags given
};

// The command line `args` (without the program name) read against `commands`
// and the root group's `ledger_options`; std::nullopt when it is not plain.
std::optional<CommandLine> read_command_line(std::span<const std::string> args,
                                             std::span<const CommandSpec> commands,
                                             std::span<const std::string_view> ledger_options);

// The same, against the generated manifest.
std::optional<CommandLine> read_command_line(std::span<const std::string> args);

}  // namespace quor::native
