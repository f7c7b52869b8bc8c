/*
 * Keeps a parsed toml::table behind TomlTable's owned Data pointer and shows its values as
 * Python's repr would. A TomlTable with no Data acts as an empty table for empty(), toml_of and
 * operator==, and the non-const data() creates Data on first write. Copies duplicate the Data and
 * moves hand it over. read_toml_table parses through parse_toml, so that function's nesting limit
 * and error messages apply.
 */
#include <algorithm>
#include <sstream>
#include <utility>
#include <vector>

#include "quor/detail/toml_table_access.hpp"
#include "quor/utils/python_text.hpp"
#include "utils/toml_reader.hpp"

namespace quor {
namespace {

std::string shown(const toml::node& node);

// A table's entries in the order the file gives them, as a Python dict keeps them.
std::vector<std::pair<std::string, const toml::node*>> in_file_order(const toml::table& table) {
  std::vector<std::pair<std::string, const toml::node*>> entries;
  for (const auto& [key, value] : table) entries.emplace_back(std::string(key.str()), &value);
  auto position = [](const toml::node* n) {
    return std::pair(n->source().begin.line, n->source().begin.column);
  };
  std::stable_sort(entries.begin(), entries.end(), [&position](const auto& a, const auto& b) {
    return position(a.second) < position(b.second);
  });
  return entries;
}

// A value as the Python command showed it, by repr() of what Python's TOML
// reading gives. Dates and times are shown as the file writes them.
std::string shown(const toml::node& node) {
  if (auto s = node.as_string()) return python_repr(s->get());
  if (auto i = node.as_integer()) return std::to_string(i->get());
  if (auto f = node.as_floating_point()) return python_float_repr(f->get());
  // Python's capitalised booleans, unlike the lowercase ones of TOML.
  if (auto b = node.as_boolean()) return b->get() ? "True" : "False";
  std::string out;
  if (auto array = node.as_array()) {
    // Elements are joined with ", ", so an array of 1 and 2 shows as [1, 2].
    for (const auto& item : *array) out += (out.empty() ? "" : ", ") + shown(item);
    return "[" + out + "]";
  }
  if (auto table = node.as_table()) {
    for (const auto& [key, value] : in_file_order(*table)) {
      // Keys go through python_repr like string values, and entries follow file order as a Python
      // dict would.
      out += (out.empty() ? "" : ", ") + python_repr(key) + ": " + shown(*value);
    }
    return "{" + out + "}";
  }
  return detail::moment_text(node);
}

}  // namespace

std::string detail::moment_text(const toml::node& node) {
  std::ostringstream text;
  // Values of any other type write nothing, so non-moment nodes give an empty string.
  node.visit([&text](const auto& value) {
    if constexpr (toml::is_date<decltype(value)> || toml::is_time<decltype(value)> ||
                  toml::is_date_time<decltype(value)>) {
      text << value;
    }
  });
  return text.str();
}

TomlTable::TomlTable() = default;
TomlTable::TomlTable(std::unique_ptr<Data> data) : data_(std::move(data)) {}
TomlTable::TomlTable(const TomlTable& other)
    : data_(other.data_ ? std::make_unique<Data>(*other.data_) : nullptr) {}
TomlTable::TomlTable(TomlTable&& other) noexcept = default;
TomlTable& TomlTable::operator=(TomlTable&& other) noexcept = default;
TomlTable::~TomlTable() = default;

TomlTable& TomlTable::operator=(const TomlTable& other) {
  if (this != &other) data_ = other.data_ ? std::make_unique<Data>(*other.data_) : nullptr;
  return *this;
}

TomlTable::Data& TomlTable::data() {
  // Data is created lazily, so a default TomlTable allocates nothing until it is written through
  // toml_of.
  if (!data_) data_ = std::make_unique<Data>();
  return *data_;
}

bool TomlTable::empty() const { return !data_ || data_->table.empty(); }

std::optional<TomlTable::Setting> TomlTable::setting(std::string_view key) const {
  const toml::node* node = data_ ? data_->table.get(key) : nullptr;
  if (node == nullptr) return std::nullopt;
  // Integers are widened to double so that callers read one numeric field, and other kinds leave
  // number empty. For example, 3 gives number 3.0 and text "3".
  Setting out{std::nullopt, shown(*node)};
  if (auto i = node->as_integer()) out.number = static_cast<double>(i->get());
  if (auto f = node->as_floating_point()) out.number = f->get();
  return out;
}

bool operator==(const TomlTable& a, const TomlTable& b) {
  // A table without Data and one holding an empty table both compare as empty tables, so they are
  // equal.
  return detail::toml_of(a) == detail::toml_of(b);
}

Result<TomlTable> read_toml_table(std::string_view text) {
  return detail::to_toml_table(QUOR_TRY(parse_toml(text)));
}

namespace detail {

const toml::table& toml_of(const TomlTable& table) {
  static const toml::table empty;
  return table.data() ? table.data()->table : empty;
}

toml::table& toml_of(TomlTable& table) { return table.data().table; }

TomlTable to_toml_table(toml::table table) {
  return TomlTable(std::make_unique<TomlTable::Data>(TomlTable::Data{std::move(table)}));
}

}  // namespace detail
}  // namespace quor
