#include "hours_setting.hpp"

#include <algorithm>
#include <sstream>
#include <vector>

#include "quor/front/texts.hpp"
#include "quor/utils/python_text.hpp"
#include "quor/utils/toml_reader.hpp"

namespace quor::front {

namespace {

constexpr double kDefaultHours = 12.0;
constexpr std::string_view kHoursKey = "long_session_hours";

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
// reading gives: 'text', 1.5, True, [1, 2], {'a': 1}. Dates and times are
// shown as the file writes them.
std::string shown(const toml::node& node) {
  if (auto s = node.as_string()) return python_repr(s->get());
  if (auto i = node.as_integer()) return std::to_string(i->get());
  if (auto f = node.as_floating_point()) return python_float_repr(f->get());
  if (auto b = node.as_boolean()) return b->get() ? "True" : "False";
  std::string out;
  if (auto array = node.as_array()) {
    for (const auto& item : *array) out += (out.empty() ? "" : ", ") + shown(item);
    return "[" + out + "]";
  }
  if (auto table = node.as_table()) {
    for (const auto& [key, value] : in_file_order(*table)) {
      out += (out.empty() ? "" : ", ") + python_repr(key) + ": " + shown(*value);
    }
    return "{" + out + "}";
  }
  std::ostringstream text;
  node.visit([&text](const auto& value) {
    if constexpr (toml::is_date<decltype(value)> || toml::is_time<decltype(value)> ||
                  toml::is_date_time<decltype(value)>) {
      text << value;
    }
  });
  return text.str();
}

}  // namespace

HoursSetting long_session_hours(const Workspace& ws) {
  auto text = ws.storage()->read_string(ws.storage()->config_file());
  if (!text || text->find(kHoursKey) == std::string::npos) return {kDefaultHours, std::nullopt};
  auto table = parse_toml(*text);
  if (!table) return {kDefaultHours, std::nullopt};
  const toml::node* node = table->get(kHoursKey);
  if (node == nullptr) return {kDefaultHours, std::nullopt};
  std::optional<double> hours;
  if (auto i = node->as_integer()) hours = static_cast<double>(i->get());
  if (auto f = node->as_floating_point()) hours = f->get();
  if (hours && *hours > 0) return {*hours, std::nullopt};
  return {kDefaultHours, bad_setting_warning(kHoursKey, shown(*node), kDefaultHours)};
}

}  // namespace quor::front
