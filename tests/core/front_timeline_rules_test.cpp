#include "quor/front/timeline_rules.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quor/front/recording.hpp"
#include "quor/front/texts.hpp"
#include "support/log_fixtures.hpp"

namespace quor::front {
namespace {

using std::chrono::minutes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using quor::testing::at;
using quor::testing::session;
using quor::testing::zone;

const CivilDate kDay(2025, 3, 30);  // London moves to summer time at 01:00 UTC

// A session from `hour:minute` in London lasting `length` minutes (negative:
// it ends before it starts); `length` absent: still running.
Session span(int hour, int minute, std::optional<int> length, std::string subject = "x",
             std::string title = "t") {
  auto start = at(kDay, hour, minute, zone("Europe/London"));
  Session s = session(std::move(title), start);
  if (length) s.end = start + minutes(*length);
  s.subject = std::move(subject);
  return s;
}

ZonedInstant clock(int hour, int minute) { return at(kDay, hour, minute, zone("Europe/London")); }

struct Case {
  const char* name;
  std::vector<Session> sessions;
  std::optional<ZonedInstant> now;
  std::vector<OverlapPair> pairs;
  int twice_minutes;
};

class OverlapRule : public ::testing::TestWithParam<Case> {};

// One rule for the pairs, the time counted twice and the closed-only check
// that reports and the timesheets use.
TEST_P(OverlapRule, FindsOnlyRealOverlaps) {
  const Case& c = GetParam();
  EXPECT_EQ(overlapping_pairs(c.sessions, c.now), c.pairs);
  EXPECT_EQ(counted_twice(c.sessions, c.now), minutes(c.twice_minutes));
  std::vector<const Session*> pointers;
  bool closed_pair = false;
  for (const auto& s : c.sessions) pointers.push_back(&s);
  for (const auto& p : c.pairs) {
    closed_pair |= c.sessions[p.first].end && c.sessions[p.second].end;
  }
  EXPECT_EQ(closed_sessions_overlap(pointers), closed_pair);
  for (const auto& p : c.pairs) {
    EXPECT_TRUE(sessions_overlap(c.sessions[p.first], c.sessions[p.second], c.now));
    EXPECT_TRUE(sessions_overlap(c.sessions[p.second], c.sessions[p.first], c.now));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Days, OverlapRule,
    ::testing::Values(
        Case{"Empty", {}, std::nullopt, {}, 0},
        Case{"Touching", {span(9, 0, 60), span(10, 0, 30)}, std::nullopt, {}, 0},
        Case{"OutOfOrder", {span(11, 0, 30), span(9, 0, 125)}, std::nullopt, {{1, 0}}, 5},
        Case{"NestedInALongOneAfterAShortOne",
             {span(8, 0, 300), span(9, 0, 10), span(12, 0, 10)},
             std::nullopt,
             {{0, 1}, {0, 2}},
             20},
        Case{"Twins", {span(9, 0, 60), span(9, 0, 60)}, std::nullopt, {{0, 1}}, 60},
        Case{"ZeroLengthInside", {span(9, 0, 60), span(9, 30, 0)}, std::nullopt, {}, 0},
        Case{"BackwardsInside", {span(9, 0, 60), span(9, 50, -30)}, std::nullopt, {}, 0},
        Case{"RunningWithoutNowIsLeftOut", {span(9, 0, 60), span(9, 30, std::nullopt)},
             std::nullopt, {}, 0},
        Case{"RunningCountsUpToNow", {span(9, 0, 60), span(9, 30, std::nullopt)}, clock(9, 45),
             {{0, 1}}, 15},
        Case{"RunningStartedAtNowCoversNoTime", {span(9, 0, 60), span(9, 30, std::nullopt)},
             clock(9, 30), {}, 0},
        // 00:30 GMT + 60 min ends at 02:30 BST; a session from 02:00 BST overlaps it.
        Case{"AcrossTheClockChange", {span(0, 30, 60), span(2, 0, 10)}, std::nullopt, {{0, 1}},
             10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DaysWithOverlaps, CountsOnlySessionsEveryFilterPasses) {
  Log plain(kDay, zone("Europe/London"), {span(9, 0, 30), span(10, 0, 30)});
  Log doubled(kDay, zone("Europe/London"),
              {span(9, 0, 60, "alpha"), span(9, 30, 60, "beta"), span(11, 0, 30, "alpha"),
               span(11, 15, 30, "alpha")});
  Log mixed(kDay, zone("Europe/London"), {span(9, 0, 60, "alpha"), span(9, 30, 60, "beta")});
  std::vector<const Log*> logs{&plain, &doubled, &mixed};

  EXPECT_THAT(days_with_overlaps(logs, {}), ElementsAre(1u, 2u));
  std::vector<Filter> alpha{*Filter::from_str("subject=alpha")};
  EXPECT_THAT(days_with_overlaps(logs, alpha), ElementsAre(1u));
  std::vector<Filter> none{*Filter::from_str("subject=alpha"), *Filter::from_str("title!=t")};
  EXPECT_THAT(days_with_overlaps(logs, none), IsEmpty());
}

struct RunningCase {
  const char* name;
  std::vector<Session> sessions;
  std::vector<std::size_t> running;
  bool misplaced;
};

class RunningRuleTest : public ::testing::TestWithParam<RunningCase> {};

TEST_P(RunningRuleTest, OnlyTheLastSessionRuns) {
  auto rule = running_rule(GetParam().sessions);
  EXPECT_EQ(rule.running, GetParam().running);
  EXPECT_EQ(rule.several(), GetParam().running.size() > 1);
  EXPECT_EQ(rule.misplaced, GetParam().misplaced);
}

INSTANTIATE_TEST_SUITE_P(
    Days, RunningRuleTest,
    ::testing::Values(
        RunningCase{"NoneRuns", {span(9, 0, 60)}, {}, false},
        RunningCase{"TheLastRuns", {span(9, 0, 60), span(10, 0, std::nullopt)}, {1}, false},
        RunningCase{"TheLastByTimeRunsWrittenFirst", {span(10, 0, std::nullopt), span(9, 0, 60)},
                    {0}, false},
        RunningCase{"AnotherStartsLater", {span(9, 0, std::nullopt), span(10, 0, 30)}, {0}, true},
        RunningCase{"TwoRun", {span(9, 0, std::nullopt), span(10, 0, std::nullopt)}, {0, 1},
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Backwards, NamesOnlyClosedSessionsEndingBeforeTheyStart) {
  EXPECT_THAT(backwards(std::vector{span(9, 0, 60), span(11, 0, -30), span(12, 0, 0),
                                    span(13, 0, std::nullopt)}),
              ElementsAre(1u));
}

// acme's 15:00-16:00 inside initech's 13:00-17:00 is one hour billed to two
// clients: the acme timesheet names it though it holds acme's session alone.
TEST(BilledTwice, NamesOverlapsWithSessionsTheSheetDoesNotHold) {
  Session acme = span(15, 0, 60, "acme:dev", "Feature");
  Session initech = span(13, 0, 240, "initech:ops", "Migration");
  Session before = span(11, 0, 60, "initech:ops", "Call");
  auto found = billed_twice(std::vector{acme}, std::vector{before, initech, acme});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].first.title, "Migration");
  EXPECT_EQ(found[0].second.title, "Feature");

  // Other clients' overlaps among themselves bill nothing on this sheet.
  Session globex = span(14, 0, 60, "globex:x", "Other");
  EXPECT_THAT(billed_twice(std::vector{before}, std::vector{before, initech, globex}), IsEmpty());
  // A doubled session (a merge's twin) is held once: the twin counts.
  EXPECT_EQ(billed_twice(std::vector{acme}, std::vector{acme, acme}).size(), 1u);
  // The sheet's own overlaps count too, and running sessions are left out.
  Session second = span(15, 30, 60, "acme:dev", "Review");
  EXPECT_EQ(billed_twice(std::vector{acme, second}, std::vector{acme, second}).size(), 1u);
  Session running = span(15, 30, std::nullopt, "initech:ops", "Open");
  EXPECT_THAT(billed_twice(std::vector{acme}, std::vector{acme, running}), IsEmpty());
}

// Pairs billed to two clients: different clients, or a client and none; two
// sessions without a client, or of one client, bill nothing twice here.
TEST(BilledToTwoClients, NamesEachPairWithItsClients) {
  Session initech = span(13, 0, 240, "initech:ops", "Ops");
  Session acme = span(15, 0, 60, "acme:dev", "Build");
  Session lunch = span(12, 30, 60, "", "Lunch");
  Session walk = span(12, 45, 10, "", "Walk");
  Session acme_too = span(15, 30, 60, "acme:dev", "Review");
  auto found = billed_to_two_clients(std::vector{acme, initech, lunch, walk, acme_too});
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(billed_twice_problem(found[0].first, found[0].second),
            "12:30-13:30 'Lunch' (no client) and 13:00-17:00 'Ops' (initech) overlap: that time "
            "is billed to both");
  EXPECT_EQ(billed_twice_problem(found[1].first, found[1].second),
            "13:00-17:00 'Ops' (initech) and 15:00-16:00 'Build' (acme) overlap: that time is "
            "billed to both");
  EXPECT_EQ(found[2].second.title, "Review");
  // Within one client the words stay those of a plain overlap.
  EXPECT_EQ(billed_twice_problem(acme, acme_too),
            "15:00-16:00 'Build' and 15:30-16:30 'Review' overlap");
}

// The changes refuse with the same rule: a running session counts up to now,
// and two running sessions are refused even when overlaps are allowed.
TEST(TimelineRefusal, UsesTheOverlapAndRunningRules) {
  ZonedInstant now = clock(12, 0);
  std::vector<Session> kept{span(9, 0, std::nullopt)};
  auto overlap = timeline_refusal(kept, {span(10, 0, 30)}, now, false);
  ASSERT_TRUE(overlap.has_value());
  EXPECT_EQ(overlap->code(), ErrorCode::conflict);
  EXPECT_FALSE(timeline_refusal(kept, {span(10, 0, 30)}, now, true).has_value());
  auto two = timeline_refusal(kept, {span(11, 0, std::nullopt)}, now, true);
  ASSERT_TRUE(two.has_value());
  EXPECT_THAT(two->outermost(), ::testing::HasSubstr("is still running"));
  EXPECT_FALSE(timeline_refusal({span(9, 0, 60)}, {span(10, 0, 30)}, now, false).has_value());
}

TEST(OverlapWords, NameTheSessionsAndTheTimeCountedTwice) {
  std::vector<Session> day{span(9, 0, 60), span(9, 30, 60), span(12, 0, 10)};
  EXPECT_EQ(overlap_summary_of(day, std::nullopt), "2 sessions overlap, 0:30 counted twice");
  EXPECT_EQ(overlap_summary_of(std::vector{span(9, 0, 60)}, std::nullopt), std::nullopt);
  EXPECT_EQ(overlap_pair_problem(span(9, 0, 60, "x", "Review"), span(9, 30, {}, "x", "Call")),
            "09:00-10:00 'Review' and 09:30-open 'Call' overlap");
}

}  // namespace
}  // namespace quor::front
