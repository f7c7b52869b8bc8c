// Python's rules for text, where the command's words and comparisons come out
// as the Python command's always did: repr() of a str or a float, str.split()
// without a separator, and a str of digits read as int() reads it. ASCII text
// takes fast paths; the rest asks ICU for Unicode's character properties.
// Pure functions, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quor {

// The code points of UTF-8 text, as Python's str holds them. An invalid byte
// stands for itself, as U+DC80 plus the byte (Python's surrogateescape).
std::u32string code_points(std::string_view text);

// repr() of a str: quoted with ' (" when only ' occurs), backslash escapes
// for the quote, the backslash and what does not print as itself.
std::string python_repr(std::string_view text);

// repr() of a float: the shortest text that reads back to it ("0.0",
// "-1.5", "1e-05", "1e+16", "nan", "-inf").
std::string python_float_repr(double value);

// str.split(): the words between runs of white space (Unicode's, and the
// ASCII file, group, record and unit separators).
std::vector<std::string> python_split(std::string_view text);

// Terminal cells of text as the command lays out columns: 1 for a code
// point below U+0300, 0 for a combining mark, a nonspacing or enclosing mark
// or a format character, 2 for an East Asian wide or full-width one (most
// emoji), else 1.
size_t display_width(std::string_view text);

// str.rstrip(): without trailing white space.
std::string_view python_rstrip(std::string_view text);

// The number a text of decimal digits of any script stands for, in ASCII
// digits without leading zeros ("٠٧" -> "7", "000" -> "0"); nullopt unless
// every character is a decimal digit (an empty text included).
std::optional<std::string> decimal_number(std::string_view text);

}  // namespace quor
