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

}  // namespace
}  // namespace quor
