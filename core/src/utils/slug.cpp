#include "quor/utils/slug.hpp"

#include <memory>
#include <mutex>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include "quor/utils/error.hpp"
#include "quor/utils/strings.hpp"

namespace quor {
namespace {

bool is_ascii(unsigned char c) { return c < 0x80; }

// The shared transliterator and the lock around its use.
struct Transliteration {
  std::unique_ptr<icu::Transliterator> transliterator;
  std::mutex mu;
};

Transliteration& transliteration() {
  static Transliteration* instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    auto* t = new Transliteration;
    // Combining marks left over (an accent split from its ASCII base letter
    // by the run boundary below) carry no letter of their own: drop them.
    t->transliterator.reset(icu::Transliterator::createInstance(
        icu::UnicodeString::fromUTF8("Any-Latin; Latin-ASCII; [:Nonspacing Mark:] Remove"),
        UTRANS_FORWARD, status));
    if (U_FAILURE(status) || !t->transliterator) {
      throw InternalFailure(
          format("Cannot create the ASCII transliterator: {}", u_errorName(status)));
    }
    return t;
  }();
  return *instance;
}

std::string to_ascii(std::string_view text) {
  auto& shared = transliteration();
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  {
    std::lock_guard lock(shared.mu);
    shared.transliterator->transliterate(unicode);
  }
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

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
      append_slug(out, to_ascii(run), pending_dash);
    }
    i = j;
  }
  return out;
}

}  // namespace quor
