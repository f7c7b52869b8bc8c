/*
 * Turns toml++ nodes into plain strings, lists and maps for the models read from TOML, failing
 * with an invalid_type error at the first element of the wrong type. The optional readers take a
 * possibly null node and treat null as an absent field.
 */
#include "utils/toml_fields.hpp"

#include "quor/utils/strings.hpp"
#include "utils/toml_reader.hpp"

namespace quor {

// Both spellings are looked up before either value is checked, so a table giving both fails even
// when one of the values has the wrong type.
Result<const toml::node*> aliased_field(const toml::table& table, std::string_view key,
                                        std::string_view alias) {
  const toml::node* primary = table.get(key);
  const toml::node* secondary = table.get(alias);
  if (primary != nullptr && secondary != nullptr) {
    return fail(ErrorCode::invalid_input, format("duplicate field `{}`", key));
  }
  return primary != nullptr ? primary : secondary;
}

Result<std::vector<std::string>> read_string_list(const toml::node& node) {
  if (!node.is_array()) return fail(invalid_type(node, "a sequence"));
  std::vector<std::string> out;
  for (const auto& item : *node.as_array()) {
    if (!item.is_string()) return fail(invalid_type(item, "a string"));
    // One non-string item fails the whole list, and no partial list is returned.
    out.push_back(**item.as_string());
  }
  return out;
}

Result<std::vector<std::string>> optional_string_list(const toml::node* node) {
  // An absent field and an explicit empty array give the same result.
  if (node == nullptr) return std::vector<std::string>();
  return read_string_list(*node);
}

Result<std::unordered_map<std::string, std::string>> read_string_map(const toml::node& node) {
  if (!node.is_table()) return fail(invalid_type(node, "a map"));
  std::unordered_map<std::string, std::string> out;
  for (const auto& [key, value] : *node.as_table()) {
    if (!value.is_string()) return fail(invalid_type(value, "a string"));
    out.emplace(std::string(key.str()), **value.as_string());
  }
  return out;
}

Result<std::optional<std::string>> optional_string_node(const toml::node* node) {
  if (node == nullptr) return std::optional<std::string>();
  if (!node->is_string()) return fail(invalid_type(*node, "a string"));
  return std::optional<std::string>(**node->as_string());
}

}  // namespace quor
