// The command table's own consistency: what the fronts rely on when they
// read a line against it.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "quor/front/command_line.hpp"
#include "quor/front/command_table.hpp"

namespace quor::front {
namespace {

// Collects the dest names of all options and arguments of `command`. A set merges duplicates, so
// comparing its size with the member count reveals clashes.
std::set<std::string> values_of(const CommandSpec& command) {
  std::set<std::string> dests;
  for (const OptionSpec& option : command.options) dests.insert(std::string(option.dest));
  for (const ArgumentSpec& argument : command.arguments) dests.insert(std::string(argument.dest));
  return dests;
}

TEST(FrontCommandTable, EachCommandIsDeclaredOnceUnderAGroupThatExists) {
  std::set<std::string_view> paths;
  for (const CommandSpec& command : command_table()) {
    EXPECT_TRUE(paths.insert(command.path).second) << command.path;
    // A nested command's parent path is everything before its last space, e.g. "a b c" has parent
    // "a b". A path without a space has no parent to check.
    size_t space = command.path.rfind(' ');
    if (space == std::string_view::npos) continue;
    const CommandSpec* group = find_command(command.path.substr(0, space));
    ASSERT_NE(group, nullptr) << command.path;
    EXPECT_TRUE(group->group) << command.path;
  }
  // The root command is the table entry whose path is empty.
  EXPECT_EQ(&root_command(), find_command(""));
}

TEST(FrontCommandTable, ValuesAndOptionNamesAreUniqueWithinACommand) {
  for (const CommandSpec& command : command_table()) {
    EXPECT_EQ(values_of(command).size(), command.options.size() + command.arguments.size())
        << command.path;
    std::set<std::string> names;
    for (const OptionSpec& option : command.options) {
      // `names` is a space-separated list of aliases such as "-r --role". Every alias must be
      // unique across all options of the command.
      std::string_view rest = option.names;
      while (!rest.empty()) {
        size_t space = rest.find(' ');
        EXPECT_TRUE(names.insert(std::string(rest.substr(0, space))).second) << command.path;
        // When no space is left, the last word has been consumed and `rest` is emptied to end the
        // loop.
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
      }
    }
  }
}

TEST(FrontCommandTable, NativeValuesNameValuesOfTheCommand) {
  for (const CommandSpec& command : command_table()) {
    // native_values is only allowed on commands served by the native front, and each of its words
    // must be a dest of that same command.
    if (command.native_values.empty()) continue;
    EXPECT_EQ(command.front, Front::kNative) << command.path;
    std::set<std::string> dests = values_of(command);
    std::string_view rest = command.native_values;
    while (!rest.empty()) {
      size_t space = rest.find(' ');
      EXPECT_TRUE(dests.contains(std::string(rest.substr(0, space))))
          << command.path << ": " << rest.substr(0, space);
      rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
  }
}

TEST(FrontCommandTable, ListedMatchesWholeWordsOnly) {
  // `listed` matches whole space-separated words only. A prefix or an empty needle is never found,
  // and an empty list contains nothing.
  EXPECT_TRUE(listed("-r --role", "--role"));
  EXPECT_TRUE(listed("-r --role", "-r"));
  EXPECT_FALSE(listed("-r --role", "--rol"));
  EXPECT_FALSE(listed("-r --role", ""));
  EXPECT_FALSE(listed("", "x"));
}

TEST(FrontCommandLine, ArgumentsAreHandedOutLeftToRightAroundAVariadicOne) {
  std::vector<std::string> track{"track", "9:00", "10:00"};
  auto line = read_command_line(track);
  ASSERT_TRUE(line.has_value());
  // Positional values fill the arguments left to right. The trailing "title" is left out of
  // `values` entirely when no text remains for it.
  EXPECT_EQ(line->values["start_text"], std::vector<std::string>{"9:00"});
  EXPECT_EQ(line->values["end_text"], std::vector<std::string>{"10:00"});
  EXPECT_FALSE(line->values.contains("title"));
  std::vector<std::string> report{"-L", "/l", "report", "a=b", "--by", "day", "c~d"};
  line = read_command_line(report);
  ASSERT_TRUE(line.has_value());
  // A global "-L" option before the command name sets the ledger, and name_at is the index of the
  // name in the argument vector.
  EXPECT_EQ(line->ledger, "/l");
  EXPECT_EQ(line->name_at, 2u);
  // The variadic "filters" argument collects positionals on both sides of the "--by" option.
  EXPECT_EQ(line->values["filters"], (std::vector<std::string>{"a=b", "c~d"}));
  EXPECT_EQ(line->values["by"], std::vector<std::string>{"day"});
}

TEST(FrontCommandLine, WhatClickWouldRefuseOrReadOtherwiseIsNotRead) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"track", "9:00"},                  // a required argument missing
           {"status", "x"},                    // one too many
           {"report", "--by", "colour"},       // outside the choices
           {"gaps", "--min", "0"},             // below the minimum
           {"export", "--from", "monday"},     // a required option missing
           {"timesheet"},                      // a group alone shows its help
           {"start", "-rdev"},                 // a value attached to a short option
           {"start", "--", "-x"},
       }) {
    // The parser declines every one of these lines.
    EXPECT_FALSE(read_command_line(args).has_value()) << args[0];
  }
}

}  // namespace
}  // namespace quor::front
