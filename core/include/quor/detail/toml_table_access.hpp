// The toml++ table behind quor::TomlTable. For the core's own sources and for
// the Python binding only, which converts such tables to and from Python
// dicts value by value (integers, floats, dates and times keep their TOML
// types) and so needs the library's types; every other user of the core
// stays on quor/utils/toml_table.hpp and never preprocesses toml++.
#pragma once

#include <toml++/toml.h>

#include "quor/utils/toml_table.hpp"

namespace quor {

struct TomlTable::Data {
  toml::table table;
};

namespace detail {

// The table itself; an empty one for an empty TomlTable.
const toml::table& toml_of(const TomlTable& table);
toml::table& toml_of(TomlTable& table);
TomlTable to_toml_table(toml::table table);

// A date, time or date-time as the file writes it; empty for any other node.
std::string moment_text(const toml::node& node);

}  // namespace detail
}  // namespace quor
