#include "quor/front/close_matches.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quor::front {
namespace {

using ::testing::ElementsAre;

// Expected ratios are those of Python's difflib.SequenceMatcher(None, a, b).
TEST(FrontCloseMatches, SimilarityIsDifflibsRatio) {
  struct Case {
    std::string a, b;
    double ratio;
  };
  for (const auto& c : std::vector<Case>{
           {"abcd", "bcde", 0.75},
           {"standup", "stand up", 0.9333333333333333},
           {"private thread", "private volume", 0.6428571428571429},
           {"kitten", "sitting", 0.6153846153846154},
           {"qabxcd", "abycdf", 0.6666666666666666},
           {"", "x", 0.0},
           {"", "", 1.0},
           // From 200 characters on, a character making up more than 1% of b
           // is junk: nothing is left to match.
           {std::string(10, 'a') + std::string(300, 'b'), std::string(250, 'b') + std::string(20, 'a'),
            0.0},
       }) {
    EXPECT_DOUBLE_EQ(similarity(c.a, c.b), c.ratio) << c.a << " / " << c.b;
  }
}

TEST(FrontCloseMatches, BestFirstTiesByTheGreaterText) {
  EXPECT_THAT(close_matches("appel", {"ape", "apple", "peach", "puppy", "apply"}, 3, 0.6),
              ElementsAre("apply", "apple", "ape"));
  EXPECT_THAT(close_matches("ab", {"ba", "ab2", "2ab", "ba"}, 3, 0.5),
              ElementsAre("ab2", "2ab", "ba"));
  EXPECT_TRUE(close_matches("zzz", {"abc"}, 3, 0.6).empty());
}

}  // namespace
}  // namespace quor::front
