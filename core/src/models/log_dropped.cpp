// What the lenient log reading leaves out, told value by value, so that a
// change never writes back a day without it.
#include "models/log_dropped.hpp"

#include <algorithm>
#include <limits>
#include <sstream>
#include <string_view>

#include "quor/models/session_fields.hpp"
#include "utils/toml_writer.hpp"

namespace quor {
namespace {


// The value as TOML text; strings as basic strings, as the writer writes them.
std::string source_text(const toml::node& node) {
  if (const auto* text = node.as_string()) return toml_basic_string(text->get());
  std::ostringstream out;
  node.visit([&out](const auto& value) { out << value; });
  return out.str();
}

// Why the session reader leaves `node` at `key` out, or nothing when it keeps it.
std::optional<std::string> session_value_problem(const toml::table& table, std::string_view key,
                                                 const toml::node& node) {
  if (is_session_text_key(key)) {
    if (node.is_string()) return std::nullopt;
    return "is not text";
  }
  // An older name is read only when the newer key is absent.
  if (auto new_key = field_of_alias(key)) {
    if (table.contains(*new_key)) return "is not read beside " + std::string(*new_key);
    if (node.is_string()) return std::nullopt;
    return "is not text";
  }
  if (key == kTrackersKey) {
    if (node.is_string()) return std::nullopt;
    const toml::array* items = node.as_array();
    if (items == nullptr) return "is not text or a list of text";
    for (const auto& item : *items) {
      if (!item.is_string()) return "holds a value that is not text";
    }
    return std::nullopt;
  }
  if (key == kReflectionScoreKey) {
    if (!node.is_integer()) return "is not a whole number";
    int64_t v = node.as_integer()->get();
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
      return "is beyond 32 bits";
    }
    return std::nullopt;
  }
  return "is not a known key";
}

// A dropped value and where it starts in the file: the TOML library keeps a
// table's keys sorted, the file's order comes from the positions.
struct Found {
  toml::source_position at;
  DroppedValue value;
};

void add(std::vector<Found>& out, size_t session, std::string_view key, const toml::node& node,
         std::string reason) {
  out.push_back(Found{node.source().begin,
                      DroppedValue{session, std::string(key), source_text(node), std::move(reason)}});
}

void find_in_session(const toml::table& table, size_t index, std::vector<Found>& out) {
  for (const auto& [key, node] : table) {
    if (auto problem = session_value_problem(table, key.str(), node)) {
      add(out, index, key.str(), node, std::move(*problem));
    }
  }
}

void find_in_document(const toml::table& doc, std::vector<Found>& out) {
  std::string_view sessions_key = doc.contains("session") ? "session" : "timeline";
  for (const auto& [key, node] : doc) {
    std::string_view name = key.str();
    if (name == "date" || name == "timezone" || name == "version" || name == sessions_key) continue;
    add(out, 0, name, node,
        name == "timeline" ? std::string("is not read beside session") : "is not a known key");
  }
  const toml::node* sessions = doc.get(sessions_key);
  if (sessions == nullptr) return;
  const toml::array* items = sessions->as_array();
  if (items == nullptr) {
    add(out, 0, sessions_key, *sessions, "is not a list of tables");
    return;
  }
  for (size_t i = 0; i < items->size(); ++i) {
    const toml::node& item = (*items)[i];
    if (const toml::table* table = item.as_table()) {
      find_in_session(*table, i + 1, out);
    } else {
      add(out, i + 1, sessions_key, item, "is not a table");
    }
  }
}

}  // namespace

std::vector<DroppedValue> find_dropped_values(const toml::table& doc) {
  std::vector<Found> found;
  find_in_document(doc, found);
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.at.line != b.at.line ? a.at.line < b.at.line : a.at.column < b.at.column;
  });
  std::vector<DroppedValue> out;
  out.reserve(found.size());
  for (auto& f : found) out.push_back(std::move(f.value));
  return out;
}

}  // namespace quor
