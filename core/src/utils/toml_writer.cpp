/*
 * Produces TOML text fragments: escaped basic strings, keys left bare when every character allows
 * it, and single-line renderings of any toml++ value. Arrays and tables are written recursively
 * through toml_inline_value.
 */
#include "utils/toml_writer.hpp"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace quor {

std::string toml_basic_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string toml_key(std::string_view key) {
  // An empty key cannot be bare, so it is written as "". A key such as a.b is quoted too, since a
  // bare dot would split it.
  bool bare = !key.empty();
  for (char c : key) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-';
    bare = bare && ok;
  }
  return bare ? std::string(key) : toml_basic_string(key);
}

namespace {

std::string float_text(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  // Shortest text that reads back to the same double.
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  std::string s = buf;
  // Text with no point, exponent or letter would read back as an integer, so 3.0, printed as 3,
  // becomes 3.0.
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

template <class T>
std::string streamed(const T& v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

}  // namespace

std::string toml_inline_value(const toml::node& value) {
  switch (value.type()) {
    case toml::node_type::string: return toml_basic_string(**value.as_string());
    case toml::node_type::integer: return std::to_string(**value.as_integer());
    case toml::node_type::floating_point: return float_text(**value.as_floating_point());
    case toml::node_type::boolean: return **value.as_boolean() ? "true" : "false";
    case toml::node_type::date: return streamed(**value.as_date());
    case toml::node_type::time: return streamed(**value.as_time());
    case toml::node_type::date_time: return streamed(**value.as_date_time());
    case toml::node_type::array: {
      std::string out = "[";
      bool first = true;
      for (const auto& item : *value.as_array()) {
        if (!first) out += ", ";
        first = false;
        out += toml_inline_value(item);
      }
      return out + "]";
    }
    case toml::node_type::table: {
      const auto& table = *value.as_table();
      // An empty table is written as {} rather than { }.
      if (table.empty()) return "{}";
      std::string out = "{ ";
      bool first = true;
      for (const auto& [k, v] : table) {
        if (!first) out += ", ";
        first = false;
        out += toml_key(k.str()) + " = " + toml_inline_value(v);
      }
      return out + " }";
    }
    default: return "\"\"";
  }
}

}  // namespace quor
