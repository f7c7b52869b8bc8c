// Field readers shared by the models read from TOML tables (plans, remotes):
// lists of strings, string maps, and fields that may be given under an
// alternative name. Errors use the wording of toml_reader.hpp.
// Private to the core (its sources, tests and fuzz targets), so that toml++
// stays out of the public headers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <toml++/toml.h>

#include "quor/utils/error.hpp"

namespace quor {

// The node of a field that may be written as `key` or as `alias`; null when
// neither is there. Both present fails with "duplicate field `key`".
Result<const toml::node*> aliased_field(const toml::table& table, std::string_view key,
                                        std::string_view alias);

// An array of strings; "invalid type" errors for anything else.
Result<std::vector<std::string>> read_string_list(const toml::node& node);

// An optional array of strings at `node` (null gives an empty list).
Result<std::vector<std::string>> optional_string_list(const toml::node* node);

// A table of strings.
Result<std::unordered_map<std::string, std::string>> read_string_map(const toml::node& node);

// An optional string at `node` (null gives nothing).
Result<std::optional<std::string>> optional_string_node(const toml::node* node);

}  // namespace quor
