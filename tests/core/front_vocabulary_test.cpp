/*
 * Checks how typed values are matched to the known vocabulary. `resolve_values` qualifies a bare
 * role with its plan, lets trackers settle which plan is meant, and refuses several matches or an
 * unknown value unless forced. `resolve_filter_value` maps a bare filter value to the one
 * qualified value used. `value_suggestions` ranks close names. `value_source` and `bare_value`
 * split a value at its first colon.
 */
#include "quor/front/vocabulary.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quor::front {
namespace {

using ::testing::ElementsAre;

// Two clients that both offer "engineer"; only acme offers "PRJ-1".
KnownValues two_clients() {
  KnownValues known;
  // "lead" carries no plan prefix, so it matches only as itself.
  known.roles = {"acme:engineer", "initech:engineer", "initech:reviewer", "lead"};
  known.subjects = {"acme:checkout"};
  known.trackers = {"acme:PRJ-1"};
  return known;
}

struct Case {
  const char* name;
  StartValues given;
  bool force;
  std::optional<std::string> role;  // resolved role
  std::vector<std::string> trackers;
  // The full message shown to the user.
  std::string refusal;  // empty: resolved
  // The message without a suggestion or a --force hint. It equals the message when neither is
  // added.
  std::string reason;
};

class ResolveValues : public ::testing::TestWithParam<Case> {};

TEST_P(ResolveValues, ResolvesOrRefusesAsStartDoes) {
  // Copied because `resolve_values` writes the resolved role and trackers back into it.
  StartValues values = GetParam().given;
  CheckOutcome outcome = resolve_values(values, two_clients(), GetParam().force);
  if (GetParam().refusal.empty()) {
    ASSERT_EQ(outcome.kind, Checked::resolved) << outcome.message;
    EXPECT_EQ(values.role, GetParam().role);
    EXPECT_EQ(values.trackers, GetParam().trackers);
  } else {
    EXPECT_EQ(outcome.kind, Checked::refused);
    EXPECT_EQ(outcome.message, GetParam().refusal);
    EXPECT_EQ(outcome.reason, GetParam().reason);
  }
}

StartValues role(std::string r, std::vector<std::string> trackers = {}) {
  StartValues v;
  v.role = std::move(r);
  v.trackers = std::move(trackers);
  return v;
}

// Only acme offers PRJ-1, so the tracker settles "engineer" as acme's and is itself qualified. A
// typo gets close names, while a name with no close match gets the --force hint. Forcing keeps the
// value unqualified.
INSTANTIATE_TEST_SUITE_P(
    Values, ResolveValues,
    ::testing::Values(
        Case{"QualifiedAsGiven", role("initech:engineer"), false, "initech:engineer", {}, "", ""},
        Case{"BareOfOnePlan", role("reviewer"), false, "initech:reviewer", {}, "", ""},
        Case{"UnqualifiedConfiguredRole", role("lead"), false, "lead", {}, "", ""},
        Case{"SettledByTheTrackersPlan", role("engineer", {"PRJ-1"}), false, "acme:engineer",
             {"acme:PRJ-1"}, "", ""},
        Case{"OfferedBySeveral", role("engineer"), false, {}, {},
             "The role 'engineer' is offered by several plans: 'acme:engineer', "
             "'initech:engineer'",
             "The role 'engineer' is offered by several plans: 'acme:engineer', "
             "'initech:engineer'"},
        Case{"Typo", role("enginer"), false, {}, {},
             "Unknown role 'enginer' in the day's plans. Did you mean 'acme:engineer' or "
             "'initech:engineer'?",
             "Unknown role 'enginer' in the day's plans."},
        Case{"NothingClose", role("astronaut"), false, {}, {},
             "Unknown role 'astronaut' in the day's plans. Use --force to record it anyway.",
             "Unknown role 'astronaut' in the day's plans."},
        Case{"ForcedKeepsTheValue", role("astronaut"), true, "astronaut", {}, "", ""},
        // No mode is offered: any mode is taken.
        Case{"FieldWithoutVocabulary", [] {
               // No modes are known, so this value is accepted without a check.
               StartValues v;
               v.mode = "deep";
               return v;
             }(), false, {}, {}, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResolveFilterValue, BareNameStandsForTheOneUsedValue) {
  std::vector<std::string> used{"acme:PRJ-1", "acme:PRJ-2", "initech:PRJ-2"};
  // PRJ-1 has a single used form, so the bare name becomes "acme:PRJ-1".
  EXPECT_EQ(*resolve_filter_value("tracker", "PRJ-1", used), "acme:PRJ-1");
  // A value never used is kept as typed.
  EXPECT_EQ(*resolve_filter_value("tracker", "PRJ-9", used), "PRJ-9");
  // PRJ-2 is used under two plans, so it is refused with `invalid_input` and both forms are
  // listed.
  auto several = resolve_filter_value("tracker", "PRJ-2", used);
  ASSERT_FALSE(several.has_value());
  EXPECT_EQ(several.error().code(), ErrorCode::invalid_input);
  EXPECT_EQ(several.error().outermost(),
            "The tracker 'PRJ-2' in the filter matches several values: 'acme:PRJ-2', "
            "'initech:PRJ-2'");
}

TEST(ValueSuggestions, ComparesQualifiedAndBareFormsInLowerCase) {
  std::vector<std::string> known{"acme:Reviewer", "acme:engineer", "initech:ops"};
  // Matching is case-insensitive, so "reviewr" finds "acme:Reviewer".
  EXPECT_THAT(value_suggestions("reviewr", known), ElementsAre("acme:Reviewer"));
  // Closest first: the qualified form shares "acme:" with the others too.
  EXPECT_THAT(value_suggestions("ACME:ENGINEER", known),
              ElementsAre("acme:engineer", "acme:Reviewer"));
  // No known value is close to "zzz", so nothing is suggested.
  EXPECT_TRUE(value_suggestions("zzz", known).empty());
  // The split is at the first colon only, so "x:y" stays whole.
  EXPECT_EQ(value_source("acme:x:y"), "acme");
  EXPECT_EQ(bare_value("acme:x:y"), "x:y");
  EXPECT_EQ(value_source("plain"), std::nullopt);
}

}  // namespace
}  // namespace quor::front
