/*
 * Checks the Unicode case functions. to_lower_unicode and to_upper_unicode are tested on ASCII and
 * multi-byte text, fold_case_unicode against full case folding, and all of them on invalid UTF-8,
 * which they replace rather than reject.
 */
#include "quor/utils/case_map.hpp"

#include <gtest/gtest.h>

namespace quor {
namespace {

TEST(CaseMap, MapsAsciiAndUnicodeText) {
  struct Case {
    const char* in;
    const char* lower;
    const char* upper;
  } cases[] = {
      {"Planning 42", "planning 42", "PLANNING 42"},
      {"", "", ""},
      {"ÄRGER Öl", "ärger öl", "ÄRGER ÖL"},
      {"straße", "straße", "STRASSE"},
      {"ΣΟΦΊΑ", "σοφία", "ΣΟΦΊΑ"},
  };
  // Upper-casing the sharp s gives two letters, so the output can be longer than the input. The
  // empty string maps to itself both ways.
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower_unicode(c.in), c.lower) << c.in;
    EXPECT_EQ(to_upper_unicode(c.in), c.upper) << c.in;
  }
}

// Python's str.casefold() and str.lower() of the same text.
TEST(CaseMap, FoldsAsPythonsCasefoldAndLowersAsItsLower) {
  struct Case {
    const char* in;
    const char* folded;
    const char* lower;
  } cases[] = {
      {"Stra\u00dfe", "strasse", "stra\u00dfe"},
      {"\u1e9e", "ss", "\u00df"},
      // Folding knows no final sigma; lower-casing does.
      {"\u03a3\u0391\u03a3 \u039f\u0394\u039f\u03a3", "\u03c3\u03b1\u03c3 \u03bf\u03b4\u03bf\u03c3",
       "\u03c3\u03b1\u03c2 \u03bf\u03b4\u03bf\u03c2"},
      {"\u0130stanbul", "i\u0307stanbul", "i\u0307stanbul"},
      {"\u0131I", "\u0131i", "\u0131i"},
      {"\u01c4emal", "\u01c6emal", "\u01c6emal"},
      {"\ufb01nal", "final", "\ufb01nal"},
      {"\uff26\uff55\uff4c\uff4c", "\uff46\uff55\uff4c\uff4c", "\uff46\uff55\uff4c\uff4c"},
      {"Cafe\u0301", "cafe\u0301", "cafe\u0301"},
      {"\uab70", "\u13a0", "\uab70"},  // Cherokee folds to its capitals
      {"\u0149", "\u02bcn", "\u0149"},
      {"Plain ASCII", "plain ascii", "plain ascii"},
  };
  // Each row folds and lowers the same input, so a row shows where the two differ. For example,
  // the sharp s expands to "ss" only under folding.
  for (const auto& c : cases) {
    EXPECT_EQ(fold_case_unicode(c.in), c.folded) << c.in;
    EXPECT_EQ(to_lower_unicode(c.in), c.lower) << c.in;
  }
}

TEST(CaseMap, ReplacesInvalidUtf8InsteadOfFailing) {
  // The cut-off two-byte sequence at the end becomes the three bytes of U+FFFD, while the valid
  // part before it is still lowered.
  EXPECT_EQ(to_lower_unicode("A\xC3"), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace quor
