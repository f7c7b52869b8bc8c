#include "quor/models/overlaps.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log_fixtures.hpp"

namespace quor {
namespace {

using std::chrono::minutes;
using testing::at;
using testing::session;
using testing::zone;

const CivilDate kDay(2025, 3, 30);  // London moves to summer time at 01:00 UTC

// A session from `hour:minute` in London lasting `length` minutes (negative:
// it ends before it starts); `length` absent: still running.
Session span(int hour, int minute, std::optional<int> length, std::string subject = "x") {
  auto start = at(kDay, hour, minute, zone("Europe/London"));
  Session s = session("t", start);
  if (length) s.end = start + minutes(*length);
  s.subject = std::move(subject);
  return s;
}

struct Case {
  const char* name;
  std::vector<Session> sessions;
  bool overlap;
};

class ClosedSessionsOverlap : public ::testing::TestWithParam<Case> {};

TEST_P(ClosedSessionsOverlap, FindsOnlyRealOverlaps) {
  std::vector<const Session*> pointers;
  for (const auto& s : GetParam().sessions) pointers.push_back(&s);
  EXPECT_EQ(closed_sessions_overlap(pointers), GetParam().overlap);
}

INSTANTIATE_TEST_SUITE_P(
    Days, ClosedSessionsOverlap,
    ::testing::Values(
        Case{"Empty", {}, false},
        Case{"Touching", {span(9, 0, 60), span(10, 0, 30)}, false},
        Case{"OutOfOrder", {span(11, 0, 30), span(9, 0, 125)}, true},
        Case{"NestedInALongOneAfterAShortOne",
             {span(8, 0, 300), span(9, 0, 10), span(12, 0, 10)}, true},
        Case{"Twins", {span(9, 0, 60), span(9, 0, 60)}, true},
        Case{"ZeroLengthInside", {span(9, 0, 60), span(9, 30, 0)}, false},
        Case{"BackwardsInside", {span(9, 0, 60), span(9, 50, -30)}, false},
        Case{"RunningInside", {span(9, 0, 60), span(9, 30, std::nullopt)}, false},
        // 00:30 GMT + 60 min ends at 02:30 BST; a session from 02:00 BST overlaps it.
        Case{"AcrossTheClockChange", {span(0, 30, 60), span(2, 0, 10)}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DaysWithOverlaps, CountsOnlySessionsEveryFilterPasses) {
  Log plain(kDay, zone("Europe/London"), {span(9, 0, 30), span(10, 0, 30)});
  Log doubled(kDay, zone("Europe/London"),
              {span(9, 0, 60, "alpha"), span(9, 30, 60, "beta"), span(11, 0, 30, "alpha"),
               span(11, 15, 30, "alpha")});
  Log mixed(kDay, zone("Europe/London"), {span(9, 0, 60, "alpha"), span(9, 30, 60, "beta")});
  std::vector<const Log*> logs{&plain, &doubled, &mixed};

  EXPECT_THAT(days_with_overlaps(logs, {}), ::testing::ElementsAre(1u, 2u));
  std::vector<Filter> alpha{*Filter::from_str("subject=alpha")};
  EXPECT_THAT(days_with_overlaps(logs, alpha), ::testing::ElementsAre(1u));
  std::vector<Filter> none{*Filter::from_str("subject=alpha"), *Filter::from_str("title!=t")};
  EXPECT_THAT(days_with_overlaps(logs, none), ::testing::IsEmpty());
}

}  // namespace
}  // namespace quor
