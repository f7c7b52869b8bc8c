/*
 * Tests the Regex wrapper for searching, whole-text matching, group capture, named groups,
 * replace_all and refusal of invalid patterns. The found helper turns the string_view slots into
 * optionals, so a group that took no part can be told apart from one that matched empty text. Each
 * case asks for a chosen number of slots, and slot 0 always holds the whole match.
 */
#include "quor/utils/regex.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quor {
namespace {

// The groups of a match as the test writes them: nullopt for one that took
// no part, "" for one that matched empty text.
using Groups = std::vector<std::optional<std::string>>;

std::optional<Groups> found(const Regex& regex, std::string_view text, bool whole, size_t count) {
  // Slots start as "stale" so the cases show the matcher overwrites every slot, including those
  // beyond the pattern's groups.
  std::vector<std::string_view> views(count, std::string_view("stale"));
  if (!(whole ? regex.full_match(text, views) : regex.search(text, views))) return std::nullopt;
  Groups out;
  for (auto view : views) {
    // A null data pointer marks a group that did not take part; an empty view with data means an
    // empty match.
    out.push_back(view.data() == nullptr ? std::nullopt : std::optional<std::string>(view));
  }
  return out;
}

TEST(Regex, SearchesAndMatchesWholeTextsWithTheirGroups) {
  struct Case {
    const char* pattern;
    const char* text;
    bool whole;
    size_t count;
    std::optional<Groups> expected;
  };
  const std::optional<std::string> none;
  for (const auto& c : std::initializer_list<Case>{
           {"b+", "abbbc", false, 1, Groups{"bbb"}},
           {"b+", "abbbc", true, 1, std::nullopt},
           {"a(b*)c", "ac", true, 2, Groups{"ac", ""}},
           {"a(x)?c", "ac", true, 2, Groups{"ac", none}},
           // leftmost first: the first alternative that matches wins
           {"(a|ab)", "xab", false, 2, Groups{"a", "a"}},
           // asking for more groups than there are leaves the rest empty
           {"(a)", "a", true, 4, Groups{"a", "a", none, none}},
           {"(a)(b)", "ab", true, 1, Groups{"ab"}},
           {"^x$", "", false, 1, std::nullopt},
           {"", "", true, 1, Groups{""}},
           // UTF-8 text: a dot is one character, not one byte
           {"^(.)$", "é", false, 2, Groups{"é", "é"}},
       }) {
    Regex regex(c.pattern);
    ASSERT_TRUE(regex.ok()) << c.pattern;
    EXPECT_EQ(found(regex, c.text, c.whole, c.count), c.expected) << c.pattern << " " << c.text;
  }
}

TEST(Regex, NamesItsGroups) {
  Regex regex("(?P<area>[A-Z]+)-(\\d+)(?P<tail>.*)");
  ASSERT_TRUE(regex.ok());
  // group_count leaves out group 0 and counts named and unnamed groups alike, and named_groups
  // maps each name to its group index.
  EXPECT_EQ(regex.group_count(), 3);
  EXPECT_EQ(regex.named_groups(), (std::map<std::string, int>{{"area", 1}, {"tail", 3}}));
  EXPECT_TRUE(Regex("x").named_groups().empty());
}

TEST(Regex, ReplacesEveryMatchWithItsGroups) {
  Regex regex("(?m)^--(\\w+)$");
  std::string text = "--a\nb\n--cd";
  // \1 in the replacement inserts group 1, and (?m) lets ^ and $ match at each line, so both lines
  // starting with -- are rewritten and the count is 2.
  EXPECT_EQ(regex.replace_all(text, "# \\1"), 2);
  EXPECT_EQ(text, "# a\nb\n# cd");
  std::string untouched = "none here";
  EXPECT_EQ(regex.replace_all(untouched, "x"), 0);
  EXPECT_EQ(untouched, "none here");
}

TEST(Regex, AnInvalidPatternSaysWhyAndMatchesNothing) {
  // Lookahead, a backreference, a group name with a space and a repeat count of 1001 are refused
  // like an unbalanced parenthesis; afterwards group_count is -1 and search and replace find
  // nothing.
  for (const char* pattern : {"(", "a(?=b)", "(a)\\1", "(?P<a b>x)", "x{1001}"}) {
    Regex regex(pattern);
    EXPECT_FALSE(regex.ok()) << pattern;
    EXPECT_FALSE(regex.error().empty()) << pattern;
    EXPECT_EQ(regex.group_count(), -1);
    EXPECT_TRUE(regex.named_groups().empty());
    EXPECT_FALSE(regex.search(pattern));
    std::string text = pattern;
    EXPECT_EQ(regex.replace_all(text, "y"), 0);
  }
  EXPECT_EQ(Regex("(").error(), "missing ): (");
}

}  // namespace
}  // namespace quor
