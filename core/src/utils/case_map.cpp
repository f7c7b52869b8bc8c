/*
 * Maps case with an ASCII fast path. Text that is all ASCII is mapped byte by byte here, and only
 * text holding a byte at or above 0x80 goes to ICU through icu_text. For ASCII text, full case
 * folding equals lowercasing, so fold_case_unicode reuses to_lower_unicode.
 */
#include "quor/utils/case_map.hpp"

#include <algorithm>

#include "unicode/icu_text.hpp"

namespace quor {
namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

template <class AsciiMap>
std::string map_ascii(std::string_view text, AsciiMap ascii) {
  std::string out(text);
  for (char& c : out) c = ascii(c);
  return out;
}

}  // namespace

std::string to_lower_unicode(std::string_view text) {
  if (!is_ascii(text)) return icu_text::lower(text);
  return map_ascii(text, [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
}

std::string fold_case_unicode(std::string_view text) {
  if (!is_ascii(text)) return icu_text::fold_case(text);
  return to_lower_unicode(text);
}

std::string to_upper_unicode(std::string_view text) {
  if (!is_ascii(text)) return icu_text::upper(text);
  return map_ascii(text, [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; });
}

}  // namespace quor
