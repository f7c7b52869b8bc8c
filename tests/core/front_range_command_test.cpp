// `quor week` and `quor month` as the front runs them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quor/front/commands.hpp"
#include "quor/front/typed_dates.hpp"
#include "support/front_ledger.hpp"

namespace quor::front {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using quor::testing::kToday;
using quor::testing::Succeeds;

// Adds only lines(), which keeps each output line's text and drops its other fields, such as
// whether it was drawn.
class FrontRangeCommandTest : public quor::testing::FrontLedgerTest {
 protected:
  static std::vector<std::string> lines(const FrontResult& r) {
    std::vector<std::string> out;
    for (const Line& line : r.out) out.push_back(line.text);
    return out;
  }
};

// kToday is a Tuesday, so the week holding kToday plus three days runs from yesterday, Monday, to
// Sunday.
TEST_F(FrontRangeCommandTest, AWeekShowsEveryDayWithTodaysRunningSessionUpToNow) {
  CivilDate monday = kToday.add_days(-1);
  // Mail 09:00-10:30 and Call 10:00-10:30 add up to 2:00 though they span only 1:30; the 0:30 they
  // share is counted twice and reported on err.
  put(monday, {closed("Mail", monday, 9, 0, 10, 30), closed("Call", monday, 10, 0, 10, 30)});
  // Write, running since 10:15, is counted up to now, 12:00, giving today 1:45 and the week 3:45.
  put(kToday, {running("Write", kToday, 10, 15)});
  FrontResult r = week(*ws_, now(), kToday.add_days(3), std::nullopt);
  EXPECT_THAT(lines(r), ElementsAre("Week 10: 2025-03-03 to 2025-03-09",
                                    "day             total",
                                    "Mon 2025-03-03   2:00", "Tue 2025-03-04   1:45",
                                    "Wed 2025-03-05   0:00", "Thu 2025-03-06   0:00",
                                    "Fri 2025-03-07   0:00", "Sat 2025-03-08   0:00",
                                    "Sun 2025-03-09   0:00", "total            3:45"));
  EXPECT_THAT(r.err, ElementsAre("2025-03-03: 2 sessions overlap, 0:30 counted twice; "
                                 "quor day 2025-03-03"));
  EXPECT_FALSE(r.failure || r.handover);
}

TEST_F(FrontRangeCommandTest, AMonthEndsTodayAndGroupsByAField) {
  Session mail = closed("Mail", kToday, 8, 0, 9, 0);
  mail.role = "lead";
  put(kToday, {mail, closed("Plan", kToday, 9, 0, 9, 30)});
  // A date later in the current month still ends the table at today, so March shows days 1 to 4
  // only. Grouping by role gives a column for each role plus (no role).
  FrontResult r = month(*ws_, now(), CivilDate(2025, 3, 20), std::string("role"));
  EXPECT_THAT(lines(r), ElementsAre("March 2025", "day             lead  (no role)  total",
                                    "Sat 2025-03-01                    0:00",
                                    "Sun 2025-03-02                    0:00",
                                    "Mon 2025-03-03                    0:00",
                                    "Tue 2025-03-04  1:00       0:30   1:30",
                                    "total           1:00       0:30   1:30"));
  // A month wholly in the past is not cut short, so every day of it gets a row.
  FrontResult february = month(*ws_, now(), CivilDate(2024, 2, 1), std::nullopt);
  EXPECT_EQ(february.out.front().text, "February 2024");
  EXPECT_EQ(february.out.size(), 1 + 1 + 29 + 1u);  // a leap February, every day
}

TEST_F(FrontRangeCommandTest, OnATerminalEachDayHasABarOfItsShareOfTheLongest) {
  CivilDate monday = kToday.add_days(-1);
  put(monday, {closed("Mail", monday, 9, 0, 11, 0)});
  put(kToday, {closed("Plan", kToday, 9, 0, 10, 0)});
  // On a terminal, the longest day's bar is 24 blocks wide and other days are scaled to it: 2:00
  // gets 24 blocks and 1:00 gets 12.
  FrontResult r = week(*ws_, now(), kToday, std::nullopt, Screen{true, false, 80});
  std::vector<std::string> shown = lines(r);
  ASSERT_GE(shown.size(), 5u);
  // Monday sits at index 3, one later than in the plain week, and is marked as drawn.
  EXPECT_TRUE(r.out[3].drawn);
  std::string full, half;
  for (int i = 0; i < 24; ++i) full += "█";
  for (int i = 0; i < 12; ++i) half += "█";
  EXPECT_EQ(shown[3], "Mon 2025-03-03   2:00  " + full);
  EXPECT_EQ(shown[4], "Tue 2025-03-04   1:00  " + half);
}

TEST_F(FrontRangeCommandTest, ADayThatDoesNotReadIsNamedAfterTheOthersShow) {
  CivilDate monday = kToday.add_days(-1);
  put(monday, {closed("Mail", monday, 9, 0, 10, 0)});
  // Writes a malformed log for Wednesday whose table header is not closed, so that day cannot be
  // parsed.
  ASSERT_THAT(memory_->write_string(memory_->base_dir() / "logs" / "2025-03-05.toml",
                                    "[[session]\nstart = 'x'\n"),
              Succeeds());
  FrontResult r = week(*ws_, now(), kToday, std::nullopt);
  // The other days are still listed, the unreadable one as 0:00, and the failure that follows
  // names it with its parse error and exit status 1.
  EXPECT_THAT(lines(r), ::testing::Contains("Mon 2025-03-03   1:00"));
  EXPECT_THAT(lines(r), ::testing::Contains("Wed 2025-03-05   0:00"));
  ASSERT_TRUE(r.failure);
  EXPECT_THAT(r.failure->message,
              ::testing::StartsWith("left out 1 day that does not read, so the above is "
                                    "incomplete: 2025-03-05 (Failed to parse log file for "
                                    "2025-03-05"));
  EXPECT_EQ(r.failure->exit_code, 1);
}

TEST_F(FrontRangeCommandTest, AMonthReadsOnlyItsOwnDaysFiles) {
  for (CivilDate day : {CivilDate(2025, 2, 28), CivilDate(2025, 3, 3), CivilDate(2025, 4, 1)}) {
    put(day, {closed("Work", day, 9, 0, 10, 0)});
  }
  // Wraps the memory storage so that reads matched by the other months' names, and a listing of
  // logs, fail. The month can then succeed only by reading its own days' files directly.
  auto guarded = std::make_shared<quor::testing::FaultStorage>(memory_);
  for (const char* other : {"2025-02", "2025-04"}) guarded->fail_on("read", other, "read");
  guarded->fail_on("list", "logs", "listed");
  auto ws = Workspace::with_storage(
      guarded, WorkspaceOptions{.clock = clock_, .plugin_host = {}, .blocking_wait = {}});
  ASSERT_THAT(ws, Succeeds());
  FrontResult r = month(**ws, now(), kToday, std::nullopt);
  EXPECT_FALSE(r.failure) << r.failure->message;
  // Only the session inside March counts, giving a total of 1:00.
  EXPECT_THAT(lines(r), ::testing::Contains("total            1:00"));
}

TEST(FrontRangeReadingTest, IsoWeekNumbers) {
  // ISO weeks start on Monday, and week 1 holds the year's first Thursday, so days near New Year
  // can belong to the neighbouring year's weeks.
  for (const auto& [day, week] : std::vector<std::pair<CivilDate, int>>{
           {CivilDate(2025, 3, 4), 10},
           {CivilDate(2021, 1, 3), 53},   // a Sunday in the last week of 2020
           {CivilDate(2024, 12, 30), 1},  // a Monday in the first week of 2025
           {CivilDate(2026, 12, 31), 53},
           {CivilDate(2027, 1, 4), 1}}) {
    EXPECT_EQ(iso_week_number(day), week) << day.to_string();
  }
}

}  // namespace
}  // namespace quor::front
