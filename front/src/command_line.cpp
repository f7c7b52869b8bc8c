// The command table's reader: the root's options, the command (and a group's
// subcommand), then its options and arguments, as click distributes them.
#include "quor/front/command_line.hpp"

#include <charconv>

#include "quor/front/command_table.hpp"

namespace quor::front {
namespace {

using Args = std::span<const std::string>;

bool is_option_like(const std::string& word) { return word.starts_with("-") && word != "-"; }

const OptionSpec* find_option(const CommandSpec& command, std::string_view name) {
  for (const OptionSpec& option : command.options) {
    if (listed(option.names, name)) return &option;
  }
  return nullptr;
}

// Whether `value` is one click takes for an option or argument of `kind`.
bool fits(ValueKind kind, std::string_view choices, std::optional<long long> minimum,
          const std::string& value) {
  if (kind == ValueKind::kChoice) return listed(choices, value);
  if (kind != ValueKind::kInteger) return true;
  long long number = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || end != value.data() + value.size() || value.starts_with("-")) {
    return false;  // only plain digits: click reads the rest its own way
  }
  return !minimum || number >= *minimum;
}

// One option word at args[i] (and its value): false when it is not plain.
bool read_option(const CommandSpec& command, Args args, size_t& i, CommandLine& line) {
  const std::string& arg = args[i++];
  size_t eq = arg.starts_with("--") ? arg.find('=') : std::string::npos;
  const OptionSpec* option = find_option(command, std::string_view(arg).substr(0, eq));
  if (option == nullptr || option->eager) return false;
  std::string dest(option->dest);
  if (option->kind == ValueKind::kFlag) {
    if (eq != std::string::npos) return false;
    line.flags.insert(dest);
    return true;
  }
  std::string value;
  if (eq != std::string::npos) {
    value = arg.substr(eq + 1);
  } else if (i < args.size() && !args[i].starts_with("-")) {
    value = args[i++];
  } else {
    return false;
  }
  if (!fits(option->kind, option->choices, option->minimum, value)) return false;
  std::vector<std::string>& slot = line.values[dest];
  if (!option->multiple) slot.clear();
  slot.push_back(std::move(value));
  return true;
}

// The positional words handed to the arguments left to right, a variadic one
// taking all but what the arguments after it need.
bool read_arguments(const CommandSpec& command, const std::vector<std::string>& words,
                    CommandLine& line) {
  size_t next = 0;
  auto arguments = command.arguments;
  for (size_t a = 0; a < arguments.size(); ++a) {
    const ArgumentSpec& argument = arguments[a];
    size_t left = words.size() - next;
    size_t take = std::min<size_t>(left, 1);
    if (argument.variadic) {
      size_t after = arguments.size() - a - 1;
      take = left > after ? left - after : 0;
    }
    if (take == 0) {
      if (argument.required) return false;
      continue;
    }
    std::vector<std::string> taken(words.begin() + next, words.begin() + next + take);
    next += take;
    for (const std::string& word : taken) {
      if (!fits(argument.kind, argument.choices, argument.minimum, word)) return false;
    }
    line.values[std::string(argument.dest)] = std::move(taken);
  }
  return next == words.size();
}

bool required_given(const CommandSpec& command, const CommandLine& line) {
  for (const OptionSpec& option : command.options) {
    if (option.required && !line.values.contains(std::string(option.dest))) return false;
  }
  return true;
}

// The options of `command` from args[i] until its first positional word:
// the root's and a group's, which come before the (sub)command's name.
bool read_leading_options(const CommandSpec& command, Args args, size_t& i, CommandLine& line) {
  while (i < args.size() && is_option_like(args[i])) {
    if (args[i] == "--" || !read_option(command, args, i, line)) return false;
  }
  return true;
}

// The command at args[i] (and a group's subcommand after it).
const CommandSpec* read_name(Args args, size_t& i, CommandLine& line) {
  if (i >= args.size() || args[i].find(' ') != std::string::npos) return nullptr;
  const CommandSpec* command = find_command(args[i]);
  if (command == nullptr || command->path.empty()) return nullptr;
  ++i;
  while (command->group) {
    if (!read_leading_options(*command, args, i, line)) return nullptr;
    if (i >= args.size()) return command->invoke_without_command ? command : nullptr;
    const CommandSpec* sub = find_command(std::string(command->path) + " " + args[i]);
    if (sub == nullptr || args[i].find(' ') != std::string::npos) return nullptr;
    command = sub;
    ++i;
  }
  return command;
}

}  // namespace

std::optional<CommandLine> read_command_line(Args args) {
  CommandLine line;
  size_t i = 0;
  if (!read_leading_options(root_command(), args, i, line)) return std::nullopt;
  if (auto ledger = line.values.find("ledger"); ledger != line.values.end()) {
    line.ledger = ledger->second.back();
    line.values.clear();
  }
  line.name_at = i;
  if (i == args.size()) {  // `quor` alone shows the status
    line.command = "status";
    return line;
  }
  const CommandSpec* command = read_name(args, i, line);
  if (command == nullptr) return std::nullopt;
  line.command = command->path;
  std::vector<std::string> positional;
  while (i < args.size()) {
    if (!is_option_like(args[i])) {
      positional.push_back(args[i++]);
    } else if (args[i] == "--" || !read_option(*command, args, i, line)) {
      return std::nullopt;
    }
  }
  if (!read_arguments(*command, positional, line) || !required_given(*command, line)) {
    return std::nullopt;
  }
  return line;
}

}  // namespace quor::front
