#include "quor/utils/strings.hpp"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace quor {
namespace {

// Whole numbers are written without a stream; they must read as a stream
// writes them, and character types must stay characters.
TEST(Format, WritesNumbersAsAStreamDoes) {
  EXPECT_EQ(format("{} {} {} {}", 0, -7, 42u, std::numeric_limits<int64_t>::min()),
            "0 -7 42 -9223372036854775808");
  EXPECT_EQ(format("{}|{}", std::numeric_limits<uint64_t>::max(), short{-3}),
            "18446744073709551615|-3");
  EXPECT_EQ(format("[{}{}{}]", 'a', static_cast<signed char>('b'), static_cast<unsigned char>('c')),
            "[abc]");
  EXPECT_EQ(format("{} {}", true, 1.5), "1 1.5");
  EXPECT_EQ(format("{} and {}", 1), "1 and {}");
}

}  // namespace
}  // namespace quor
