// quor_core._front's view of the command table (quor/front/command_table.hpp)
// and its reader: the Python command builds its click commands from the one,
// and its fast path reads a plain command line with the other.
#include "python/registry.hpp"
#include "quor/front/command_line.hpp"
#include "quor/front/command_table.hpp"

namespace quor::py {
namespace {

// An empty view becomes None, so an empty help or metavar cannot be told apart from an absent one
// in Python.
pyb::object text_or_none(std::string_view text) {
  return text.empty() ? pyb::none() : pyb::object(pyb::str(text.data(), text.size()));
}

// Splits on each single space, so "a b" gives ("a", "b") and "" gives (). A double space yields an
// empty word: "a  b" gives ("a", "", "b"). A trailing space adds nothing: "a " gives ("a",).
pyb::tuple words(std::string_view text) {
  pyb::list out;
  while (!text.empty()) {
    size_t space = text.find(' ');
    out.append(pyb::str(std::string(text.substr(0, space))));
    if (space == std::string_view::npos) break;
    text.remove_prefix(space + 1);
  }
  return pyb::tuple(out);
}

const char* kind_name(front::ValueKind kind) {
  switch (kind) {
    case front::ValueKind::kFlag: return "flag";
    case front::ValueKind::kText: return "text";
    case front::ValueKind::kInteger: return "integer";
    case front::ValueKind::kChoice: return "choice";
    case front::ValueKind::kFile: return "file";
    case front::ValueKind::kDirectory: return "directory";
  }
  // Reached only for a value outside the listed enumerators, since the switch has no default; such
  // a kind is reported as text.
  return "text";
}

pyb::object minimum_py(std::optional<long long> minimum) {
  return minimum ? pyb::object(pyb::int_(*minimum)) : pyb::none();
}

pyb::dict option_py(const front::OptionSpec& o) {
  pyb::dict d;
  d["names"] = words(o.names);
  d["dest"] = pyb::str(std::string(o.dest));
  d["kind"] = kind_name(o.kind);
  d["choices"] = words(o.choices);
  d["minimum"] = minimum_py(o.minimum);
  d["multiple"] = o.multiple;
  d["required"] = o.required;
  d["metavar"] = text_or_none(o.metavar);
  // Unlike the text_or_none fields, an empty default string stays "" here; only an absent default
  // becomes None.
  d["default"] = o.default_value ? pyb::object(pyb::str(std::string(*o.default_value)))
                                 : pyb::none();
  d["hidden"] = o.hidden;
  d["envvar"] = text_or_none(o.envvar);
  d["eager"] = o.eager;
  d["help"] = text_or_none(o.help);
  return d;
}

pyb::dict argument_py(const front::ArgumentSpec& a) {
  pyb::dict d;
  d["dest"] = pyb::str(std::string(a.dest));
  d["kind"] = kind_name(a.kind);
  d["choices"] = words(a.choices);
  d["minimum"] = minimum_py(a.minimum);
  d["required"] = a.required;
  d["variadic"] = a.variadic;
  d["metavar"] = text_or_none(a.metavar);
  return d;
}

const char* effect_name(front::Effect effect) {
  switch (effect) {
    case front::Effect::kReads: return "reads";
    case front::Effect::kWrites: return "writes";
    case front::Effect::kOwnHistory: return "own_history";
  }
  // As with kind_name, an unlisted effect falls back to "writes".
  return "writes";
}

const char* front_name(front::Front which) {
  switch (which) {
    case front::Front::kPython: return "python";
    case front::Front::kPythonFast: return "python_fast";
    case front::Front::kNative: return "native";
  }
  // An unlisted front falls back to "python".
  return "python";
}

pyb::dict command_py(const front::CommandSpec& c) {
  pyb::dict d;
  d["path"] = pyb::str(std::string(c.path));
  d["module"] = text_or_none(c.module);
  d["effect"] = effect_name(c.effect);
  d["changing_option"] = text_or_none(c.changing_option);
  d["changing_arguments"] = c.changing_arguments;
  d["front"] = front_name(c.front);
  d["native_values"] = words(c.native_values);
  d["group"] = c.group;
  d["invoke_without_command"] = c.invoke_without_command;
  pyb::list options, arguments;
  for (const front::OptionSpec& o : c.options) options.append(option_py(o));
  for (const front::ArgumentSpec& a : c.arguments) arguments.append(argument_py(a));
  // Options and arguments become tuples of dicts in table order, so the Python side can rely on
  // that order when it builds its click parameters.
  d["options"] = pyb::tuple(options);
  d["arguments"] = pyb::tuple(arguments);
  d["epilog"] = text_or_none(c.epilog);
  d["help"] = text_or_none(c.help);
  return d;
}

pyb::object reading_py(const front::CommandLine& line) {
  pyb::dict values;
  for (const auto& [dest, items] : line.values) values[pyb::str(dest)] = str_list_to_py(items);
  pyb::dict d;
  d["command"] = pyb::str(line.command);
  d["name_at"] = line.name_at;
  // ledger is None when the command line named none, and a str otherwise.
  d["ledger"] = line.ledger ? pyb::object(pyb::str(*line.ledger)) : pyb::none();
  d["values"] = values;
  // The flags are copied into a vector of strings first, because str_list_to_py takes a list
  // rather than this container.
  d["flags"] = str_list_to_py({line.flags.begin(), line.flags.end()});
  return d;
}

void add(pyb::module_& m, const char* name, const char* doc, Impl impl) {
  // Each entry becomes a module attribute built with kPlain, rather than being entered through a
  // ModuleBuilder.
  m.attr(name) = make_function(m, doc, std::move(impl), kPlain);
}

}  // namespace

void register_command_table(pyb::module_& m) {
  add(m, "commands",
      "commands()\n--\n\nEvery command of the table as a dict, the root (path '') first.",
      [](pyb::handle, const Args&) {
        pyb::list out;
        for (const front::CommandSpec& c : front::command_table()) out.append(command_py(c));
        return pyb::tuple(out);
      });
  add(m, "command",
      "command(path)\n--\n\nThe command at `path` ('timesheet list') as a dict, or None.",
      [](pyb::handle, const Args& a) -> pyb::object {
        const front::CommandSpec* c = front::find_command(to_str(a[0], "path"));
        // An unknown path makes find_command return null, which surfaces as None rather than an
        // exception.
        return c ? pyb::object(command_py(*c)) : pyb::none();
      });
  add(m, "read_command_line",
      "read_command_line(args)\n--\n\nThe plain reading of `args` (command, ledger, values, "
      "flags), or None when click is to read it.",
      [](pyb::handle, const Args& a) -> pyb::object {
        std::vector<std::string> args = to_str_list(a[0], "args");
        auto line = front::read_command_line(args);
        // None means read_command_line declined this line, and the caller is to hand the arguments
        // to click.
        return line ? reading_py(*line) : pyb::none();
      });
}

}  // namespace quor::py
