// Mirrors cli/quor_cli/fast.py (root_split and Parser.parse): a change there
// must be made here too; the tests compare both readers on the same lines.
#include "command_line.hpp"

#include <algorithm>

#include "quor_manifest.hpp"

namespace quor::native {
namespace {

using Args = std::span<const std::string>;

// Any word starting with "-" counts, the lone "-" too; the command loop takes "-" as a positional
// word, but `read_root` does not.
bool is_option_like(const std::string& word) { return word.starts_with("-"); }

// Linear search for an exact name match; nullptr when the command has no such option.
const OptionSpec* find_option(const CommandSpec& command, std::string_view name) {
  for (const OptionSpec& option : command.options) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// The root group's options before the command's name: only the ledger's.
std::optional<size_t> read_root(Args args, std::span<const std::string_view> ledger_options,
                                CommandLine& line) {
  // Reads the leading option words up to the command's name and returns that name's index: for
  // ["--ledger", "x", "day"], ledger is "x" and the result is 2. A repeated ledger option keeps
  // the last value.
  size_t i = 0;
  while (i < args.size() && is_option_like(args[i])) {
    const std::string& arg = args[i];
    bool named = std::ranges::find(ledger_options, arg) != ledger_options.end();
    // A ledger option followed by another option word, or by nothing, is not read here; the
    // attached-form check below then refuses it, since the word is no longer than the name.
    if (named && i + 1 < args.size() && !is_option_like(args[i + 1])) {
      line.ledger = args[i + 1];
      i += 2;
      continue;
    }
    // Only "--" names take an attached "=value": "--ledger=/a" gives "/a", but a short name with
    // "=" is refused.
    auto attached = std::ranges::find_if(ledger_options, [&](std::string_view name) {
      return name.starts_with("--") && arg.size() > name.size() && arg.starts_with(name) &&
             arg[name.size()] == '=';
    });
    if (attached == ledger_options.end()) return std::nullopt;
    line.ledger = arg.substr(attached->size() + 1);
    ++i;
  }
  // Only options, or an empty line, means there is no command name.
  if (i >= args.size()) return std::nullopt;
  return i;
}

// One option word at args[i] (and its value): false when it is not plain.
bool read_option(const CommandSpec& command, Args args, size_t& i, CommandLine& line) {
  // `i` moves past the option word first, so `i` then points at its possible separate value; on a
  // false return the caller drops the whole line.
  const std::string& arg = args[i++];
  // Only long options split at "="; a short word like "-x=y" is looked up whole.
  size_t eq = arg.starts_with("--") ? arg.find('=') : std::string::npos;
  std::string name = arg.substr(0, eq);
  const OptionSpec* option = find_option(command, name);
  if (option == nullptr) return false;
  std::string dest(option->dest);
  if (option->kind == OptionKind::kFlag) {
    if (eq != std::string::npos) return false;
    line.flags.insert(dest);
    return true;
  }
  std::string value;
  if (eq != std::string::npos) {
    value = arg.substr(eq + 1);
  } else if (i < args.size() && !is_option_like(args[i])) {
    value = args[i++];
  } else {
    return false;
  }
  if (!option->choices.empty() && std::ranges::find(option->choices, value) == option->choices.end()) {
    return false;
  }
  std::vector<std::string>& slot = line.values[dest];
  // A plain value option keeps only the last one given ("--m a --m b" gives ["b"]); other kinds
  // append.
  if (option->kind == OptionKind::kValue) slot.clear();
  slot.push_back(std::move(value));
  return true;
}

bool read_argument(const ArgumentSpec& argument, std::vector<std::string> positional,
                   CommandLine& line) {
  // A command without an argument refuses any positional word.
  if (!argument.present) return positional.empty();
  if (argument.variadic) {
    if (!positional.empty()) line.values[std::string(argument.name)] = std::move(positional);
    return true;
  }
  // A single argument takes at most one word, and exactly one when it is required.
  if (positional.size() > 1 || (positional.empty() && argument.required)) return false;
  if (!positional.empty()) line.values[std::string(argument.name)] = std::move(positional);
  return true;
}

}  // namespace

std::optional<CommandLine> read_command_line(Args args, std::span<const CommandSpec> commands,
                                             std::span<const std::string_view> ledger_options) {
  CommandLine line;
  std::optional<size_t> at = read_root(args, ledger_options, line);
  if (!at) return std::nullopt;
  auto command = std::ranges::find(commands, args[*at], &CommandSpec::name);
  if (command == commands.end()) return std::nullopt;
  line.command = args[*at];
  std::vector<std::string> positional;
  for (size_t i = *at + 1; i < args.size();) {
    // Option and positional words may interleave after the command's name; positionals keep their
    // order.
    if (!is_option_like(args[i]) || args[i] == "-") {
      positional.push_back(args[i++]);
    } else if (!read_option(*command, args, i, line)) {
      return std::nullopt;
    }
  }
  if (!read_argument(command->argument, std::move(positional), line)) return std::nullopt;
  return line;
}

std::optional<CommandLine> read_command_line(Args args) {
  return read_command_line(args, kCommands, kLedgerOptions);
}

}  // namespace quor::native
