#include "quor/utils/white_space.hpp"

#include "unicode/icu_text.hpp"

namespace quor {
namespace {

// Unicode White_Space within ASCII: tab, line feed, vertical tab, form feed,
// carriage return and space.
bool is_ascii_white_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

}  // namespace

std::string_view trim_unicode(std::string_view text) {
  // ASCII white space at either end is trimmed here; only text whose first
  // or last remaining byte is not ASCII needs Unicode's rules.
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && is_ascii_white_space(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && is_ascii_white_space(static_cast<unsigned char>(text[end - 1]))) --end;
  std::string_view rest = text.substr(begin, end - begin);
  if (rest.empty() || (static_cast<unsigned char>(rest.front()) < 0x80 &&
                       static_cast<unsigned char>(rest.back()) < 0x80)) {
    return rest;
  }
  return icu_text::trim(rest);
}

}  // namespace quor
