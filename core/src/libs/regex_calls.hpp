// What Regex asks of the engine, as one table of plain functions over an
// opaque compiled pattern: nothing is thrown across it. Linked in
// (re2_calls.cpp built into the program) or loaded on first use from the
// library beside the module (quor_re2.so, through libs_loader.cpp).
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace quor {

struct RegexCalls {
  // Null, with the engine's reason in `error`, when the pattern is invalid.
  void* (*compile)(std::string_view pattern, std::string& error);
  void (*release)(void* regex);
  int (*group_count)(const void* regex);
  const std::map<std::string, int>& (*named_groups)(const void* regex);
  // Where a match must lie in `text`: anywhere, from its start, or all of it.
  enum class Anchor { none, start, both };
  // `groups` holds `count` views; those beyond the pattern's groups, and
  // groups that took no part, come back with null data.
  bool (*match)(const void* regex, std::string_view text, Anchor anchor, std::string_view* groups,
                int count);
  int (*replace_all)(const void* regex, std::string& text, std::string_view rewrite);
};

const RegexCalls& regex_calls();

}  // namespace quor

// The table's name in the loadable library.
extern "C" const quor::RegexCalls* quor_regex_calls();
