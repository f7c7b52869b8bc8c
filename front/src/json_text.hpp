// Internal to the front layer: the pieces of the JSON the command writes for
// scripts, as Python's json.dumps writes them with ensure_ascii=False (the
// Python command printed them so first): text kept as it is but for quotes,
// backslashes and control characters; ", " and ": " between items.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quor::front {

// `text` as a JSON string, quotes included.
std::string json_string(std::string_view text);
// The same, appended to `out`: an export writes thousands, without a string each.
void append_json_string(std::string& out, std::string_view text);
// A JSON string, or null when absent.
std::string json_optional(const std::optional<std::string>& text);
// A JSON array of strings.
std::string json_strings(const std::vector<std::string>& texts);
// An object of (key, already written JSON value) members, in order.
std::string json_object(const std::vector<std::pair<std::string, std::string>>& members);

}  // namespace quor::front
