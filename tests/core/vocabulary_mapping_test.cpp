/*
 * Tests how VocabularyMapping expands templates and matches text. apply_template fills
 * {group|filter...} placeholders from named captures or from the built-in original and source_id
 * values, and try_match searches with the pattern and expands each template that is set. A failed
 * expansion is an error, and a text with no match gives an empty inner optional.
 */
#include "quor/models/remote.hpp"

#include <gtest/gtest.h>
#include "support/memory_storage.hpp"

namespace quor {
namespace {

using testing::FailsWith;

TEST(VocabularyMapping, ExpandsTemplates) {
  // The {original} case below takes the original text passed in, not this capture.
  const Captures captures{{"area", "Checkout"}, {"summary", "  Redesign basket "},
                          {"original", "shadowed"}, {"name", "Crème Brûlée"}};
  struct Case {
    const char* templ;
    const char* expanded;
  };
  // Incomplete or empty placeholders stay literal, and spaces around filter names or an empty
  // filter between two bars are ignored.
  for (const auto& c : std::initializer_list<Case>{
           {"engineer", "engineer"},
           {"{}", "{}"},
           {"{area|}", "{area|}"},
           {"{area", "{area"},
           {"x{area}y{area|uppercase}z", "xCheckoutyCHECKOUTz"},
           {"{summary| trim | uppercase}", "REDESIGN BASKET"},
           {"{summary||trim}", "Redesign basket"},
           {"{area|lowercase|slugify}", "checkout"},
           {"{name|slugify}", "creme-brulee"},
           {"{name|uppercase}", "CRÈME BRÛLÉE"},
           {"{original}", "Checkout: Redesign basket"},
           {"{source_id}", "acme:PRJ-12"},
           {"other:{area}", "other:Checkout"},
       }) {
    EXPECT_EQ(VocabularyMapping::apply_template(c.templ, captures, "Checkout: Redesign basket",
                                                "acme:PRJ-12"),
              c.expanded)
        << c.templ;
  }
}

TEST(VocabularyMapping, RefusesUnknownGroupsAndFilters) {
  const Captures captures{{"summary", "x"}};
  struct Case {
    const char* templ;
    const char* message;
  };
  // Group names are not trimmed and filter names are case sensitive. When a template has several
  // faults, the leftmost one is reported.
  for (const auto& c : std::initializer_list<Case>{
           {"{area}", "Capture group 'area' not found"},
           {"{summary |trim}", "Capture group 'summary ' not found"},
           {"{summary|Trim}", "Unknown filter: Trim"},
           {"{summary|trim|}", "Unknown filter: "},
           {"{summary|trim| |lowercase}", "Unknown filter: "},
           {"ok {summary} then {missing} and {summary|bad}", "Capture group 'missing' not found"},
       }) {
    EXPECT_THAT(VocabularyMapping::apply_template(c.templ, captures, "x", "s:x"),
                FailsWith(c.message))
        << c.templ;
  }
}

TEST(VocabularyMapping, MatchesAnywhereAndExpandsPresentTemplates) {
  VocabularyMapping m{.source_type = VocabularyType::Tracker,
                      .target_type = VocabularyType::Subject,
                      .pattern = "(?P<key>[A-Z]+)-(?P<opt>x)?(?P<num>\\d+)"};
  m.subject = "{key|lowercase}";
  m.impact = "{num}";
  m.trackers = std::vector<std::string>{"{source_id}", "{original}"};
  // Here key is PRJ, opt takes no part and num is 12, so subject is prj and the trackers come from
  // the source id and the whole text.
  auto result = m.try_match("see PRJ-12 now", "acme:T");
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ(**result, (MappingResult{.impact = "12",
                                     .subject = "prj",
                                     .trackers = std::vector<std::string>{"acme:T", "see PRJ-12 now"},
                                     .target_type = VocabularyType::Subject}));
  auto none = m.try_match("nothing here", "acme:T");
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());

  // A group that exists but took no part in the match is not found.
  m.role = "{opt}";
  EXPECT_THAT(m.try_match("PRJ-12", "acme:T"), FailsWith("Capture group 'opt' not found"));
}

TEST(VocabularyMapping, MatchesLeftmostFirst) {
  VocabularyMapping m{.source_type = VocabularyType::Role,
                      .target_type = VocabularyType::Role,
                      .pattern = "(?P<w>a|ab)"};
  m.role = "{w}";
  // Alternatives are tried in order at the leftmost start, so a wins over the longer ab.
  auto result = m.try_match("xab", "s:xab");
  ASSERT_TRUE(result.has_value() && result->has_value());
  EXPECT_EQ((*result)->role, "a");
}

TEST(VocabularyMapping, RefusesPatternsTheEngineCannotCompile) {
  // An unbalanced group, a lookahead, a back reference and a group name with a space are all
  // refused.
  for (const char* pattern : {"(", "a(?=b)", "(a)\\1", "(?P<a b>x)"}) {
    VocabularyMapping m{.pattern = pattern};
    auto regex = m.regex();
    ASSERT_FALSE(regex.has_value()) << pattern;
    // rfind at position 0 checks the message only as a prefix; the engine's own reason follows it.
    EXPECT_EQ(regex.error().outermost().rfind(std::string("Invalid regex pattern '") + pattern + "': ", 0), 0u)
        << regex.error().outermost();
  }
}

}  // namespace
}  // namespace quor
