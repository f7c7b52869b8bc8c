/*
 * Tests how Filter reads "field operator value" text, how field and operator names are rendered,
 * and how matches_value compares a possibly missing value. Parsing tests cover field aliases,
 * letter case and padding, and the order in which operators are searched for. Matching tests
 * contrast case-sensitive equality with case-insensitive, Unicode-aware containment.
 */
#include "quor/utils/filter.hpp"

#include <gtest/gtest.h>

#include "support/memory_storage.hpp"

namespace quor {
namespace {

using testing::FailsWith;

TEST(Filter, ParsesFieldOperatorAndValue) {
  // The rows show that field names ignore case and surrounding spaces, that Alias, objective and
  // action map to title, impact and mode, and that the value is everything after the first
  // operator found, kept verbatim.
  struct Case {
    const char* text;
    FilterField field;
    FilterOperator op;
    const char* value;
  } cases[] = {
      {"role=engineer", FilterField::kRole, FilterOperator::kEquals, "engineer"},
      {"Alias~Meeting", FilterField::kTitle, FilterOperator::kContains, "Meeting"},
      {"note!=standup", FilterField::kNote, FilterOperator::kNotEquals, "standup"},
      {"  OBJECTIVE =  growth ", FilterField::kImpact, FilterOperator::kEquals, "growth"},
      {"action~deep", FilterField::kMode, FilterOperator::kContains, "deep"},
      {"subject=", FilterField::kSubject, FilterOperator::kEquals, ""},
      {"title=a=b~c", FilterField::kTitle, FilterOperator::kEquals, "a=b~c"},
  };
  for (const auto& c : cases) {
    // Labels every failure in the loop with the input text.
    SCOPED_TRACE(c.text);
    auto filter = Filter::from_str(c.text);
    ASSERT_TRUE(filter.has_value());
    EXPECT_EQ(filter->field(), c.field);
    EXPECT_EQ(filter->op(), c.op);
    EXPECT_EQ(filter->value(), c.value);
  }
}

TEST(Filter, RefusesTextsWithoutOperatorOrWithUnknownField) {
  // Text with none of "=", "!=" or "~" fails with a format error. Otherwise whatever comes before
  // the operator is checked as a field name.
  EXPECT_THAT(Filter::from_str("role:engineer"), FailsWith("Invalid filter format: role:engineer"));
  EXPECT_THAT(Filter::from_str("Colour=red"), FailsWith("Invalid field: Colour"));
  // "!=" and "=" are looked for before "~", wherever they stand.
  EXPECT_THAT(Filter::from_str("note~a=b"), FailsWith("Invalid field: note~a"));
  EXPECT_THAT(Filter::from_str("title~x!=y"), FailsWith("Invalid field: title~x"));
}

TEST(Filter, NamesFieldsAndOperators) {
  EXPECT_EQ(filter_field_name(FilterField::kImpact), "impact");
  EXPECT_EQ(filter_operator_text(FilterOperator::kNotEquals), "!=");
  EXPECT_EQ(filter_operator_text(FilterOperator::kContains), "~");
}

TEST(Filter, MatchesPresentValuesOnly) {
  auto eq = *Filter::from_str("role=Eng");
  auto ne = *Filter::from_str("role!=Eng");
  auto empty = *Filter::from_str("role=");
  EXPECT_TRUE(eq.matches_value("Eng"));
  EXPECT_FALSE(eq.matches_value("eng"));
  // A missing value never matches, not even a "!=" filter. Equality is case-sensitive, so "Eng"
  // does not equal "eng".
  EXPECT_FALSE(eq.matches_value(std::nullopt));
  EXPECT_TRUE(ne.matches_value("eng"));
  EXPECT_FALSE(ne.matches_value(std::nullopt));
  EXPECT_TRUE(empty.matches_value(""));
  EXPECT_FALSE(empty.matches_value("x"));
}

TEST(Filter, ContainsIgnoresCaseByUnicodeRules) {
  auto plan = *Filter::from_str("title~PLAN");
  EXPECT_TRUE(plan.matches_value("Planning"));
  EXPECT_TRUE(plan.matches_value("replan"));
  // "pla n" has no unbroken "plan" and "plain" splits it, so neither counts.
  EXPECT_FALSE(plan.matches_value("plain pla n"));
  EXPECT_FALSE(plan.matches_value(std::nullopt));
  auto umlaut = *Filter::from_str("title~ÄRGER");
  EXPECT_TRUE(umlaut.matches_value("viel ärger heute"));
  // Case folding keeps the diacritic, so "arger" does not contain "ärger". An empty "~" value
  // matches every present value, including "".
  EXPECT_FALSE(umlaut.matches_value("arger"));
  auto anything = *Filter::from_str("note~");
  EXPECT_TRUE(anything.matches_value(""));
  EXPECT_TRUE(anything.matches_value("Ünïcode"));
}

}  // namespace
}  // namespace quor
