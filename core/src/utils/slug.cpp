#include "quor/utils/slug.hpp"

#include "unicode/icu_text.hpp"

namespace quor {
namespace {

bool is_ascii(unsigned char c) { return c < 0x80; }

// Appends the slug characters of ASCII-or-not `text`; `pending_dash` carries
// a separator run across calls.
void append_slug(std::string& out, std::string_view text, bool& pending_dash) {
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!keep) {
      pending_dash = true;
      continue;
    }
    if (pending_dash && !out.empty()) out += '-';
    pending_dash = false;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : ch;
  }
}

}  // namespace

std::string slugify(std::string_view text) {
  std::string out;
  bool pending_dash = false;
  size_t i = 0;
  while (i < text.size()) {
    // Runs of non-ASCII text are transliterated together so that scripts
    // whose transliteration depends on neighbours come out right.
    size_t j = i;
    bool ascii = is_ascii(static_cast<unsigned char>(text[i]));
    while (j < text.size() && is_ascii(static_cast<unsigned char>(text[j])) == ascii) ++j;
    std::string_view run = text.substr(i, j - i);
    if (ascii) {
      append_slug(out, run, pending_dash);
    } else {
      append_slug(out, icu_text::to_ascii(run), pending_dash);
    }
    i = j;
  }
  return out;
}

}  // namespace quor
