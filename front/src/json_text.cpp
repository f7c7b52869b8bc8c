/*
 * Writes JSON strings escaping only quotes, backslashes and bytes below 0x20, so bytes from 0x20
 * upward, including UTF-8 sequences, are copied unchanged. The array and object helpers build on
 * json_string with ", " and ": " between items, and json_object inserts each value as given.
 */
#include "json_text.hpp"

#include <cstdio>

namespace quor::front {

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  // Unescaped characters are copied in one append per run rather than one character at a time.
  size_t plain = 0;  // start of the run of characters kept as they are
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // Bytes are compared unsigned, so bytes at 0x80 and above are never taken for control
    // characters.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default: {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
        out += escaped;
      }
    }
  }
  // Copies the run after the last escaped character, or the whole text when nothing needed
  // escaping.
  out.append(text, plain, text.size() - plain);
  out += '"';
}

std::string json_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_json_string(out, text);
  return out;
}

std::string json_optional(const std::optional<std::string>& text) {
  return text ? json_string(*text) : "null";
}

std::string json_strings(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + json_string(texts[i]);
  return out + "]";
}

std::string json_object(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out = "{";
  for (size_t i = 0; i < members.size(); ++i) {
    // The value is inserted as it is, so it must already be valid JSON.
    out += (i ? ", " : "") + json_string(members[i].first) + ": " + members[i].second;
  }
  return out + "}";
}

}  // namespace quor::front
