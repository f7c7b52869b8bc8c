// Conversion between Python objects and TOML data, for dictionaries that
// mirror TOML files (Config.from_dict, Role.config, remotes, plugin data).
#pragma once

#include <pybind11/pybind11.h>

// The one way the binding reaches toml++: it converts values one by one.
#include "quor/detail/toml_table_access.hpp"

namespace quor::py {

// A Python value as TOML: str, bool, int, float, list/tuple, dict (string
// keys), and {"$__toml_private_datetime": text} for date-times. Anything else,
// an int outside 64 bits, or nesting past kMaxNestingDepth raises ValueError.
toml::table dict_to_toml(pybind11::handle dict);
// TOML data as Python values; date-times become {"$__toml_private_datetime": text}.
// Nesting past kMaxNestingDepth raises ValueError.
pybind11::object toml_to_py(const toml::node& node);

}  // namespace quor::py
