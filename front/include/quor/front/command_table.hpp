// The one command table: every `quor` command and subcommand, its arguments,
// options, help, which front answers it and whether it changes the ledger.
// The Python command builds its click commands from it (through the module's
// private `_front`), the native `quor` reads command lines against it, and
// the help and the history hook read it too: a command is declared nowhere
// else. Constant data: safe to read from any thread.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace quor::front {

enum class ValueKind {
  kFlag,       // an option given or not
  kText,       // any text
  kInteger,    // a whole number, at least `minimum` when set
  kChoice,     // one of `choices`, as written
  kFile,       // a path that is not a directory (checked by the command)
  kDirectory,  // an existing directory (checked by the command)
};

struct OptionSpec {
  std::string_view names;  // as typed, space-separated: "-r --role"
  std::string_view dest;   // the parameter it sets: "role"
  ValueKind kind = ValueKind::kText;
  std::string_view choices{};  // space-separated, for kChoice
  std::optional<long long> minimum{};
  bool multiple = false;  // one value per occurrence, all kept in order
  bool required = false;
  std::string_view metavar{};
  std::optional<std::string_view> default_value{};  // shown in help
  bool hidden = false;
  std::string_view envvar{};  // read when the option is not given
  bool eager = false;         // acts at once and ends the command (--version)
  std::string_view help{};
};

struct ArgumentSpec {
  std::string_view dest;
  ValueKind kind = ValueKind::kText;
  std::string_view choices{};
  std::optional<long long> minimum{};
  bool required = true;
  bool variadic = false;  // takes every positional word left to it
  std::string_view metavar{};
};

// Which front answers a plain command line of the command.
enum class Front {
  kPython,      // the Python command, through click
  kPythonFast,  // the Python command, before click is imported
  kNative,      // the native `quor`, without Python
};

// What the command does to the ledger, for its history.
enum class Effect {
  kReads,       // never changes it
  kWrites,      // may change it: its history entry is recorded around it
  kOwnHistory,  // keeps the history itself (init, history, undo, sync, trust)
};

struct CommandSpec {
  std::string_view path;    // "" for the root, "start", "timesheet compile"
  std::string_view module{};  // the Python module under quor_cli.commands
  Effect effect = Effect::kReads;
  // A reading command that changes the ledger with this option (check --fix).
  std::string_view changing_option{};
  // A reading command that changes the ledger given this many arguments.
  int changing_arguments = 0;
  Front front = Front::kPython;
  // For a native command: the values (option dests and arguments) the native
  // front reads; a line giving any other is handed to the Python command.
  std::string_view native_values{};
  bool group = false;
  bool invoke_without_command = false;  // a group that runs alone too
  std::span<const OptionSpec> options{};
  std::span<const ArgumentSpec> arguments{};
  std::string_view epilog{};
  std::string_view help{};
};

// Every command, the root first, then each command and group before its
// subcommands.
std::span<const CommandSpec> command_table();
const CommandSpec& root_command();
// The command at `path` ("timesheet compile"), or nullptr.
const CommandSpec* find_command(std::string_view path);
// Whether `word` is one of the space-separated `words`.
bool listed(std::string_view words, std::string_view word);

}  // namespace quor::front
