// A TOML table as plain data, for a reader that checks each key itself (a
// small settings file that travels by sync, such as rates.toml), without
// preprocessing toml++.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quor/utils/toml_table.hpp"

namespace quor {

struct TomlEntry;

// A value: its kind, its text and, for a table or an array, its entries. A
// table's keys come in the order a Python dict of the table holds them
// (sorted); an array's entries have empty keys.
struct TomlValue {
  enum class Kind { kString, kInteger, kFloat, kBoolean, kMoment, kArray, kTable };
  Kind kind = Kind::kTable;
  // A string's text, an integer's digits, a float as repr() writes it, a
  // date or time as the file writes it; empty for a table or an array.
  std::string text;
  std::vector<TomlEntry> entries;
};

struct TomlEntry {
  std::string key;
  TomlValue value;
};

// The whole table.
TomlValue toml_plain(const TomlTable& table);

// A top-level string's text; nothing when `key` is absent or no string.
std::optional<std::string> toml_string(const TomlTable& table, std::string_view key);

}  // namespace quor
