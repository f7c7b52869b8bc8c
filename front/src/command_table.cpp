// Lookups over the command table's two halves.
#include "quor/front/command_table.hpp"

#include <vector>

#include "command_parts.hpp"

namespace quor::front {
namespace {

// Joins the ledger half and then the session half, once, into a static vector built on first use.
// Every lookup reads that vector, so the spans and pointers it returns stay valid until exit.
const std::vector<CommandSpec>& all_commands() {
  static const std::vector<CommandSpec> commands = [] {
    std::vector<CommandSpec> joined(ledger_commands().begin(), ledger_commands().end());
    joined.insert(joined.end(), session_commands().begin(), session_commands().end());
    return joined;
  }();
  return commands;
}

}  // namespace

std::span<const CommandSpec> command_table() { return all_commands(); }

const CommandSpec& root_command() { return all_commands().front(); }

// Linear scan where the first exact path match wins, and nullptr is returned when none matches.
const CommandSpec* find_command(std::string_view path) {
  for (const CommandSpec& command : all_commands()) {
    if (command.path == path) return &command;
  }
  return nullptr;
}

// Tells whether word is one of the space-separated words. For "table csv json" and "csv", "table"
// fails, that prefix is dropped, and then "csv" matches.
bool listed(std::string_view words, std::string_view word) {
  while (!words.empty()) {
    size_t space = words.find(' ');
    if (words.substr(0, space) == word) return true;
    if (space == std::string_view::npos) break;
    words.remove_prefix(space + 1);
  }
  return false;
}

}  // namespace quor::front
