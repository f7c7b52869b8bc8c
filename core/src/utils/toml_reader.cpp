#include "quor/utils/toml_reader.hpp"

#include "quor/utils/strings.hpp"

namespace quor {

Result<toml::table> parse_toml(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& e) {
    const auto& begin = e.source().begin;
    return fail(format("TOML parse error at line {}, column {}: {}", begin.line, begin.column,
                       e.description()));
  }
}

std::string_view toml_type_name(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string: return "string";
    case toml::node_type::integer: return "integer";
    case toml::node_type::floating_point: return "float";
    case toml::node_type::boolean: return "boolean";
    case toml::node_type::date: return "local date";
    case toml::node_type::time: return "local time";
    case toml::node_type::date_time: return "datetime";
    case toml::node_type::array: return "array";
    case toml::node_type::table: return "table";
    default: return "none";
  }
}

Error invalid_type(const toml::node& node, std::string_view expected) {
  return Error(format("invalid type: {}, expected {}", toml_type_name(node), expected));
}

Result<std::optional<std::string>> optional_string(const toml::table& table,
                                                   std::string_view key) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return std::optional<std::string>();
  if (!node->is_string()) return fail(invalid_type(*node, "a string"));
  return std::optional<std::string>(**node->as_string());
}

Result<std::string> required_string(const toml::table& table, std::string_view key) {
  auto value = QUOR_TRY(optional_string(table, key));
  if (!value) return fail(format("missing field `{}`", key));
  return *value;
}

}  // namespace quor
