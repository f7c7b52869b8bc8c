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
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower_unicode(c.in), c.lower) << c.in;
    EXPECT_EQ(to_upper_unicode(c.in), c.upper) << c.in;
  }
}

TEST(CaseMap, ReplacesInvalidUtf8InsteadOfFailing) {
  EXPECT_EQ(to_lower_unicode("A\xC3"), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace quor
