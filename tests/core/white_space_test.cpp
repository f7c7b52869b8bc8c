#include "quor/utils/white_space.hpp"

#include <gtest/gtest.h>

namespace quor {
namespace {

TEST(WhiteSpace, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_unicode(" \t\n x y \r\n"), "x y");
  EXPECT_EQ(trim_unicode("\u00a0\u3000wide\u2003"), "wide");
  EXPECT_EQ(trim_unicode("   "), "");
  EXPECT_EQ(trim_unicode(""), "");
  EXPECT_EQ(trim_unicode("é"), "é");
}

TEST(WhiteSpace, AsciiEndsAndUnicodeWhiteSpaceBehindThemTrimAlike) {
  EXPECT_EQ(trim_unicode(" \u00a0x\u2003 \n"), "x");
  EXPECT_EQ(trim_unicode("\u0085\tx y\u0085"), "x y");
  EXPECT_EQ(trim_unicode("\t\u3000 \u00a0"), "");
  EXPECT_EQ(trim_unicode("x\u200b"), "x\u200b");  // zero width space is not White_Space
  EXPECT_EQ(trim_unicode(" \xff "), "\xff");      // an invalid byte is not white space
  EXPECT_EQ(trim_unicode("\xe3\x80 "), "\xe3\x80");
}

}  // namespace
}  // namespace quor
