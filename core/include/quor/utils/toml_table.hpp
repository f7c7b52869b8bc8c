// A TOML table the core hands on without reading it through: a role's
// free-form settings, a remote's connection settings for its plugin. Opaque
// here, so that the public headers do not include toml++; the Python binding
// opens it through quor/detail/toml_table_access.hpp to convert it to and
// from dicts. A plain value: copies are deep, and nothing is shared between
// copies, so it is as safe under threads as a std::string.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quor/utils/error.hpp"

namespace quor {

class TomlTable {
 public:
  struct Data;  // the toml++ table, defined in quor/detail/toml_table_access.hpp

  TomlTable();
  explicit TomlTable(std::unique_ptr<Data> data);
  TomlTable(const TomlTable& other);
  TomlTable(TomlTable&& other) noexcept;
  TomlTable& operator=(const TomlTable& other);
  TomlTable& operator=(TomlTable&& other) noexcept;
  ~TomlTable();

  bool empty() const;

  // A top-level value read as a setting: its number when it is an integer or
  // a float, and how the Python command showed it (repr() of what Python's
  // TOML reader gives: 'text', 1.5, True, [1, 2], {'a': 1}; dates and times
  // as the file writes them). Nothing when `key` is absent.
  struct Setting {
    std::optional<double> number;
    std::string shown;
  };
  std::optional<Setting> setting(std::string_view key) const;

  // Null for an empty table (a moved-from table is empty too).
  const Data* data() const { return data_.get(); }
  Data& data();

  // Same keys with the same typed values, as toml++ compares them.
  friend bool operator==(const TomlTable& a, const TomlTable& b);

 private:
  std::unique_ptr<Data> data_;
};

// A TOML document read by the core's reader: parse failures name their line
// and column, as every TOML file of the ledger reports them.
Result<TomlTable> read_toml_table(std::string_view text);

}  // namespace quor
