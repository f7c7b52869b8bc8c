// The shapes of the native front's manifest: the options and argument of each
// command it may answer, as the Python command declares them. The manifest
// itself (quor_manifest.hpp) is generated at build time from those
// declarations; nothing here is written by hand twice.
#pragma once

#include <span>
#include <string_view>

namespace quor::native {

enum class OptionKind {
  kFlag,   // takes no value; given or not
  kValue,  // takes one value; the last one given counts
  kList,   // takes one value per occurrence; all are kept, in order
};

struct OptionSpec {
  std::string_view name;  // as typed: "-r", "--role"
  std::string_view dest;  // the parameter it sets: "role"
  OptionKind kind;
  std::span<const std::string_view> choices;  // empty: any value
};

struct ArgumentSpec {
  std::string_view name;
  bool present = false;
  bool variadic = false;  // takes every positional word
  bool required = true;
};

struct CommandSpec {
  std::string_view name;
  std::span<const OptionSpec> options;
  ArgumentSpec argument;
};

}  // namespace quor::native
