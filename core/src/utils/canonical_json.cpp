/*
 * Produces canonical JSON text by walking an nlohmann value recursively. Object members are
 * gathered as key and pointer pairs and sorted byte-wise. Strings are checked as UTF-8 and escaped
 * by hand, while other scalars use nlohmann's own dump. Any failure stops the walk through
 * QUOR_TRY_STATUS, and the partly written text is discarded by canonical. The plain and the
 * ordered json types share one template, so equal content gives equal text.
 */
#include "utils/canonical_json.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "quor/utils/strings.hpp"

namespace quor {
namespace {

// Byte-wise order, independent of the signedness of char.
bool bytes_less(std::string_view a, std::string_view b) {
  // Compared as unsigned bytes, "a" sorts before "ab", and "é" (lead byte 0xC3) sorts after "z"
  // (0x7A); a signed char would put it first.
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
}

// Control characters are escaped (JSON allows none raw), with the short
// forms where JSON has one and lowercase hex otherwise, as the signed
// message writes them.
void write_control(unsigned char c, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default:
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
  }
}

Status write_string(std::string_view text, std::string& out) {
  // The whole text is checked up front, so the byte-wise copy below emits only valid UTF-8; bytes
  // of 0x80 and above are copied unescaped.
  if (!is_valid_utf8(text)) return fail(ErrorCode::invalid_input, "Invalid UTF-8 in JSON string");
  out += '"';
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) {
      write_control(static_cast<unsigned char>(c), out);
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return {};
}

template <class Json>
Status write_value(const Json& value, std::string& out) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      std::vector<std::pair<std::string_view, const Json*>> members;
      members.reserve(value.size());
      for (auto it = value.begin(); it != value.end(); ++it) {
        members.emplace_back(it.key(), &it.value());
      }
      // Sorting pointers avoids copying member values; for ordered_json it also discards insertion
      // order, so both types give the same text.
      std::sort(members.begin(), members.end(),
                [](const auto& a, const auto& b) { return bytes_less(a.first, b.first); });
      out += '{';
      for (size_t i = 0; i < members.size(); ++i) {
        if (i > 0) out += ',';
        QUOR_TRY_STATUS(write_string(members[i].first, out));
        out += ':';
        QUOR_TRY_STATUS(write_value(*members[i].second, out));
      }
      out += '}';
      return {};
    }
    case nlohmann::json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        QUOR_TRY_STATUS(write_value(element, out));
      }
      out += ']';
      return {};
    }
    case nlohmann::json::value_t::string:
      return write_string(value.template get_ref<const std::string&>(), out);
    case nlohmann::json::value_t::number_float:
      // NaN and the infinities have no JSON text, so they are refused here rather than handed to
      // dump.
      if (!std::isfinite(value.template get<double>())) {
        return fail(ErrorCode::invalid_input, "Cannot write a non-finite number as JSON");
      }
      out += value.dump();
      return {};
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
      return fail(ErrorCode::invalid_input, "Cannot write binary or discarded data as JSON");
    // These kinds have a single form in dump, so no further rule is needed.
    default:  // null, boolean, integers
      out += value.dump();
      return {};
  }
}

template <class Json>
Result<std::string> canonical(const Json& value) {
  std::string out;
  QUOR_TRY_STATUS(write_value(value, out));
  return out;
}

}  // namespace

Result<std::string> to_canonical_json(const nlohmann::json& value) { return canonical(value); }

Result<std::string> to_canonical_json(const nlohmann::ordered_json& value) {
  return canonical(value);
}

}  // namespace quor
