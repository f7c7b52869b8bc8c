// Expected texts are Python 3.11's for the same input.
#include "quor/utils/python_text.hpp"

#include <cmath>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quor {
namespace {

using ::testing::ElementsAre;

TEST(PythonText, ReprQuotesAndEscapesAsPython) {
  struct Case {
    const char* text;
    const char* repr;
  };
  // As in Python, single quotes are used unless the text has a single quote and no double quote;
  // with both kinds present it keeps single quotes and escapes the single one.
  for (const auto& c : std::vector<Case>{
           {"it's", "\"it's\""},
           {"say \"hi\"", "'say \"hi\"'"},
           {"both ' and \"", "'both \\' and \"'"},
           {"a\\b", "'a\\\\b'"},
           {"\t\n\r", "'\\t\\n\\r'"},
           {"\x7f\xc2\x85", "'\\x7f\\x85'"},
           // Printable letters and symbols stay; format, line separator,
           // private-use and tag characters are escaped by their width.
           {"\xc3\xbc\xe2\x80\x8b\xe2\x80\xa8\xf0\x9f\x98\x80\xf3\xa0\x80\x81\xee\x80\x80",
            "'\xc3\xbc\\u200b\\u2028\xf0\x9f\x98\x80\\U000e0001\\ue000'"},
           {"\xc2\xa0x\xe3\x80\x80", "'\\xa0x\\u3000'"},
           {"", "''"},
       }) {
    EXPECT_EQ(python_repr(c.text), c.repr) << c.text;
  }
  // A string_view with an explicit length is needed so the NUL byte is passed instead of ending
  // the C string.
  EXPECT_EQ(python_repr(std::string_view("\0", 1)), "'\\x00'");
}

TEST(PythonText, FloatReprIsTheShortestThatReadsBack) {
  struct Case {
    double value;
    const char* repr;
  };
  // The cases cover the switch to exponent form: 1e-05 and 1e+16 use it, while 0.0001 and a
  // sixteen-digit whole number do not. In every case here the exponent carries a sign and at least
  // two digits. Whole values keep a trailing .0, and NaN and infinity use Python's lower-case
  // words.
  for (const auto& c : std::vector<Case>{
           {0.0, "0.0"},
           {-0.0, "-0.0"},
           {-1.5, "-1.5"},
           {12.0, "12.0"},
           {1e-05, "1e-05"},
           {0.0001, "0.0001"},
           {1e16, "1e+16"},
           {1234567890123456.0, "1234567890123456.0"},
           {-1e20, "-1e+20"},
           {0.1 + 0.2, "0.30000000000000004"},
           {5e-324, "5e-324"},
           {1.7976931348623157e308, "1.7976931348623157e+308"},
           {std::numeric_limits<double>::quiet_NaN(), "nan"},
           {-std::numeric_limits<double>::infinity(), "-inf"},
       }) {
    EXPECT_EQ(python_float_repr(c.value), c.repr) << c.repr;
  }
}

TEST(PythonText, SplitsOnPythonsWhiteSpace) {
  // Ideographic and no-break spaces, NEL and the ASCII separators split; a
  // zero-width space does not.
  EXPECT_THAT(python_split("a\xe3\x80\x80" "b\x1c" "c\xc2\x85" "d\xc2\xa0" "e\xe2\x80\x8b" "f  g "),
              ElementsAre("a", "b", "c", "d", "e\xe2\x80\x8b" "f", "g"));
  // Text made only of white space yields no fields rather than empty strings.
  EXPECT_TRUE(python_split(" \t\n").empty());
}

TEST(PythonText, ReadsDecimalDigitsOfAnyScript) {
  EXPECT_EQ(decimal_number("12"), "12");
  EXPECT_EQ(decimal_number("\xd9\xa3"), "3");                      // Arabic-Indic three
  EXPECT_EQ(decimal_number("\xdb\xb0\xdb\xb7"), "7");              // Persian zero seven
  EXPECT_EQ(decimal_number("1\xd9\xa3"), "13");                    // scripts mixed
  // Leading zeros are dropped down to a single digit, so "000" reads as "0".
  EXPECT_EQ(decimal_number("000"), "0");
  EXPECT_EQ(decimal_number("00000000000000000000042"), "42");
  // Any character that is not a decimal digit, a sign or a space makes the whole text fail instead
  // of being skipped.
  for (const char* not_decimal : {"", "1a", "\xc2\xb2", "\xe2\x91\xa0", "-1", " 1", "\xff"}) {
    EXPECT_EQ(decimal_number(not_decimal), std::nullopt) << not_decimal;
  }
}

TEST(PythonText, CodePointsKeepInvalidBytesApart) {
  // A byte that is not part of valid UTF-8 becomes its own code point, 0xDC00 plus the byte, so
  // every input byte remains recoverable; an overlong sequence is split into three such bytes.
  EXPECT_EQ(code_points("a\xc3\xa9\xff"), (std::u32string{U'a', U'\u00e9', 0xDCFF}));
  EXPECT_EQ(code_points("\xe0\x80\x80"), (std::u32string{0xDCE0, 0xDC80, 0xDC80}));  // overlong
}

}  // namespace
}  // namespace quor
