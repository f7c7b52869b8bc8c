/*
 * Implements the ICU-backed text calls and publishes them as one table of plain function pointers.
 * Each call converts its UTF-8 input to an ICU UnicodeString, applies one ICU operation, and
 * writes UTF-8 back into a string the caller owns. The transliterator is built once, on first use,
 * and shared behind a mutex. If ICU cannot build it, the reason is kept, and every transliteration
 * call reports that reason instead of throwing. The table is reached through icu_text_calls when
 * ICU is linked in, or by name through quor_icu_text_calls when this is built as the loadable
 * library.
 */
#include "unicode/icu_text.hpp"

#include <unicode/locid.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>
#include <mutex>

#ifdef QUOR_ICU_TEXT_LIBRARY
#include "shim_stamps.hpp"
#endif

namespace quor {
namespace {

// The shared transliterator (creating one costs tens of milliseconds) and
// the lock around its use; null with the reason when ICU cannot make it.
struct Transliteration {
  std::unique_ptr<icu::Transliterator> transliterator;
  std::string error;
  std::mutex mu;
};

Transliteration& transliteration() {
  // The function-local static makes creation happen once, even with concurrent first callers; the
  // instance is never deleted.
  static Transliteration* instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    auto* t = new Transliteration;
    // Combining marks left over (an accent split from its ASCII base letter
    // by a caller's run boundary) carry no letter of their own: drop them.
    t->transliterator.reset(icu::Transliterator::createInstance(
        icu::UnicodeString::fromUTF8("Any-Latin; Latin-ASCII; [:Nonspacing Mark:] Remove"),
        UTRANS_FORWARD, status));
    // Failure is caught either way, by status or by a null object, and the pointer is cleared so
    // callers need to test only the pointer.
    if (U_FAILURE(status) || !t->transliterator) {
      t->transliterator.reset();
      t->error = std::string("Cannot create the ASCII transliterator: ") + u_errorName(status);
    }
    return t;
  }();
  return *instance;
}

icu::UnicodeString unicode_of(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

bool call_to_ascii(std::string_view text, std::string& out, std::string& error) {
  auto& shared = transliteration();
  if (!shared.transliterator) {
    error = shared.error;
    return false;
  }
  icu::UnicodeString unicode = unicode_of(text);
  {
    // Only the transliterate step is locked: the UTF-8 conversions work on per-call strings, so
    // only the shared transliterator needs one thread at a time.
    std::lock_guard lock(shared.mu);
    shared.transliterator->transliterate(unicode);
  }
  // toUTF8String appends, so the output is emptied first; the same holds in the case-mapping calls
  // below.
  out.clear();
  unicode.toUTF8String(out);
  return true;
}

void call_lower(std::string_view text, std::string& out) {
  icu::UnicodeString u = unicode_of(text);
  u.toLower(icu::Locale::getRoot());
  out.clear();
  u.toUTF8String(out);
}

void call_upper(std::string_view text, std::string& out) {
  icu::UnicodeString u = unicode_of(text);
  u.toUpper(icu::Locale::getRoot());
  out.clear();
  u.toUTF8String(out);
}

void call_fold_case(std::string_view text, std::string& out) {
  icu::UnicodeString u = unicode_of(text);
  u.foldCase(U_FOLD_CASE_DEFAULT);
  out.clear();
  u.toUTF8String(out);
}

// U8_NEXT and U8_PREV yield a negative value for an invalid sequence, and the c >= 0 test makes
// that never white space, as trim requires.
bool is_white_space(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

bool call_is_white_space(char32_t c) { return is_white_space(static_cast<UChar32>(c)); }

bool call_is_printable(char32_t c) {
  // The ASCII space is the only separator counted as printable; U+00A0 and other Zs characters
  // reach U_SPACE_SEPARATOR and are refused.
  if (c == U' ') return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return false;
    default:
      return true;
  }
}

int call_decimal_digit(char32_t c) {
  auto code = static_cast<UChar32>(c);
  // Only general category Nd gets a value; a character of any other numeric category yields -1.
  return u_charType(code) == U_DECIMAL_DIGIT_NUMBER ? u_charDigitValue(code) : -1;
}

int call_cell_width(char32_t c) {
  auto code = static_cast<UChar32>(c);
  int8_t type = u_charType(code);
  // A nonzero combining class alone gives width 0, whatever the category. For example, U+0301
  // gives 0, U+4E00 (wide) gives 2, and 'A' gives 1.
  if (u_getCombiningClass(code) != 0 || type == U_NON_SPACING_MARK ||
      type == U_ENCLOSING_MARK || type == U_FORMAT_CHAR) {
    return 0;
  }
  int width = u_getIntPropertyValue(code, UCHAR_EAST_ASIAN_WIDTH);
  return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}

// Scans forward past leading white space, then backward no further than begin. The result is a
// view into the caller's text, with no copy. An all-white-space text leaves begin == end == length
// and returns an empty view.
std::string_view call_trim(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  auto length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    if (!is_white_space(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(s, begin, prev, c);
    if (!is_white_space(c)) break;
    end = prev;
  }
  return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

// Initialised by position, so the order must follow the members of IcuTextCalls.
const IcuTextCalls kCalls{call_to_ascii,     call_lower,         call_upper,
                          call_trim,         call_fold_case,     call_is_white_space,
                          call_is_printable, call_decimal_digit, call_cell_width};

}  // namespace

// Linked into the core directly: the table is this file's.
#ifndef QUOR_ICU_TEXT_LIBRARY
const IcuTextCalls& icu_text_calls() { return kCalls; }
#endif

}  // namespace quor

// Defined in both builds, with the C linkage its header declaration gives it, so the loader can
// look the table up by name.
const quor::IcuTextCalls* quor_icu_text_calls() { return &quor::kCalls; }

#ifdef QUOR_ICU_TEXT_LIBRARY
// What the loader checks before taking the table (shim_library.hpp).
extern "C" const char* quor_icu_text_calls_stamp() { return quor::kIcuTextCallsStamp; }
#endif
