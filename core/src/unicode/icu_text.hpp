// What the core asks of ICU, for text that is not plain ASCII: transliteration
// to ASCII, Unicode case mapping and folding, Unicode white space, and the
// character properties the command's Python-compatible texts need. Callers handle ASCII
// text themselves and come here only for the rest.
//
// The core either links ICU directly (icu_text.cpp built into it), or, in the
// Python module, reaches it through a library of its own beside the module,
// loaded on first use (icu_text_loader.cpp): loading ICU costs about a
// millisecond at every start, and most commands never need it.
#pragma once

#include <string>
#include <string_view>

namespace quor {
namespace icu_text {

// "Any-Latin; Latin-ASCII; [:Nonspacing Mark:] Remove".
std::string to_ascii(std::string_view text);
// Full mappings, root locale; invalid UTF-8 sequences become U+FFFD.
std::string lower(std::string_view text);
std::string upper(std::string_view text);
// `text` without leading and trailing Unicode White_Space; invalid UTF-8
// sequences are not white space.
std::string_view trim(std::string_view text);
// Full case folding (CaseFolding.txt's C and F mappings, not Turkic):
// "Straße" -> "strasse".
std::string fold_case(std::string_view text);
// Whether a code point is White_Space.
bool is_white_space(char32_t c);
// Whether a code point prints as itself: not a control, format, surrogate,
// private-use, unassigned or separator character (the space excepted).
bool is_printable(char32_t c);
// The value 0-9 of a decimal digit of any script (general category Nd),
// else -1.
int decimal_digit(char32_t c);
// Terminal cells of a code point: 0 for a combining mark, a nonspacing or
// enclosing mark or a format character, 2 for an East Asian wide or
// full-width one, else 1.
int cell_width(char32_t c);

}  // namespace icu_text

// The calls of the loadable library, as one table of plain functions: nothing
// is thrown across it. `to_ascii` fails (false, the reason in `error`) only
// when ICU cannot make its transliterator.
struct IcuTextCalls {
  bool (*to_ascii)(std::string_view text, std::string& out, std::string& error);
  void (*lower)(std::string_view text, std::string& out);
  void (*upper)(std::string_view text, std::string& out);
  std::string_view (*trim)(std::string_view text);
  void (*fold_case)(std::string_view text, std::string& out);
  bool (*is_white_space)(char32_t c);
  bool (*is_printable)(char32_t c);
  int (*decimal_digit)(char32_t c);
  int (*cell_width)(char32_t c);
};

// The table the icu_text calls go through: ICU linked in (icu_text.cpp), or
// the library loaded on first use (icu_text_loader.cpp).
const IcuTextCalls& icu_text_calls();

}  // namespace quor

// The table's name in the loadable library.
extern "C" const quor::IcuTextCalls* quor_icu_text_calls();
