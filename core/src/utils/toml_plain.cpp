/*
 * Converts a TomlTable's toml++ tree into TomlValue, a tree of kinds and text, by recursion.
 * Scalars become their kind plus a text form. Arrays and tables become entries, unnamed for arrays
 * and named by key for tables.
 */
#include "quor/utils/toml_plain.hpp"

#include "quor/detail/toml_table_access.hpp"
#include "quor/utils/python_text.hpp"

namespace quor {
namespace {

TomlValue plain_of(const toml::node& node) {
  using Kind = TomlValue::Kind;
  if (auto s = node.as_string()) return {Kind::kString, s->get(), {}};
  if (auto i = node.as_integer()) return {Kind::kInteger, std::to_string(i->get()), {}};
  // Floats take the Python float text, while booleans below stay lowercase as TOML writes them.
  if (auto f = node.as_floating_point()) return {Kind::kFloat, python_float_repr(f->get()), {}};
  if (auto b = node.as_boolean()) return {Kind::kBoolean, b->get() ? "true" : "false", {}};
  TomlValue out;
  if (auto array = node.as_array()) {
    out.kind = Kind::kArray;
    for (const auto& item : *array) out.entries.push_back({"", plain_of(item)});
    return out;
  }
  if (auto table = node.as_table()) {
    for (const auto& [key, value] : *table) {
      out.entries.push_back({std::string(key.str()), plain_of(value)});
    }
    return out;
  }
  // Only dates, times and date-times reach this point.
  return {Kind::kMoment, detail::moment_text(node), {}};
}

}  // namespace

TomlValue toml_plain(const TomlTable& table) { return plain_of(detail::toml_of(table)); }

std::optional<std::string> toml_string(const TomlTable& table, std::string_view key) {
  const toml::node* node = detail::toml_of(table).get(key);
  if (node == nullptr || !node->is_string()) return std::nullopt;
  return node->as_string()->get();
}

}  // namespace quor
