// Reading TOML with messages in one style: parse failures with their
// position, "missing field `x`" and "invalid type" errors for typed fields.
// Private to the core (its sources, tests and fuzz targets), so that toml++
// stays out of the public headers; others read TOML with read_toml_table
// (quor/utils/toml_table.hpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <toml++/toml.h>

#include "quor/utils/error.hpp"

namespace quor {

// Parses a whole document. A dotted key or table header of more than
// kMaxNestingDepth segments is refused before parsing ("nesting too deep").
Result<toml::table> parse_toml(std::string_view text);

// The TOML type name used in messages ("string", "integer", "table" ...).
std::string_view toml_type_name(const toml::node& node);

// The string at `key`: "missing field `key`" when absent, an "invalid type"
// error when it is not a string.
Result<std::string> required_string(const toml::table& table, std::string_view key);
// As required_string, but absence gives nothing.
Result<std::optional<std::string>> optional_string(const toml::table& table,
                                                   std::string_view key);

// "invalid type: {actual}, expected {expected}" for `node`.
Error invalid_type(const toml::node& node, std::string_view expected);

}  // namespace quor
