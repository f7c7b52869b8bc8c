#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quor/managers/log_manager.hpp"
#include "quor/models/log_fast_reader.hpp"
#include "quor/storage/file_system_storage.hpp"
#include "quor/utils/strings.hpp"
#include "quor/workspace/workspace.hpp"
#include "support/log_fixtures.hpp"
#include "support/memory_storage.hpp"

namespace quor {
namespace {

using testing::FailsWith;
using testing::Succeeds;

const CivilDate kFirst(2025, 1, 1);
constexpr int kDays = 120;  // enough for several threads

// A ledger on disk with a log for each of kDays days from kFirst, the clock
// at noon on the day after the last one.
class LogManagerParallelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto storage = FileSystemStorage::at_path(dir_.path());
    ASSERT_THAT(storage->init(), Succeeds());
    ASSERT_THAT(storage->write_string(storage->config_file(), "timezone = \"Europe/London\"\n"),
                Succeeds());
    clock_ = std::make_shared<ManualClock>(at(today(), 12).instant());
    auto ws = Workspace::with_storage(
        storage, WorkspaceOptions{.clock = clock_, .plugin_host = {}, .blocking_wait = {}});
    ASSERT_THAT(ws, Succeeds());
    workspace_ = *ws;
    for (int i = 0; i < kDays; ++i) {
      CivilDate day = kFirst.add_days(i);
      Session s = testing::session(format("day {}", i), at(day, 9), at(day, 10 + i % 5));
      s.trackers = {format("acme:T-{}", i)};
      ASSERT_THAT(logs().write_log(Log(day, zone_, {s, testing::session("b", at(day, 16))}), {}),
                  Succeeds());
      dates_.push_back(day);
    }
  }

  const LogManager& logs() const { return *workspace_->log_manager(); }
  ZonedInstant at(CivilDate day, int hour) const { return testing::at(day, hour, 0, zone_); }
  static CivilDate today() { return kFirst.add_days(kDays); }

  void expect_same_as_get_logs(const std::vector<CivilDate>& dates) {
    auto parallel = logs().get_logs_parallel(dates);
    auto sequential = logs().get_logs(dates);
    ASSERT_THAT(parallel, Succeeds());
    ASSERT_THAT(sequential, Succeeds());
    ASSERT_EQ(parallel->size(), dates.size());
    for (size_t i = 0; i < dates.size(); ++i) {
      EXPECT_TRUE(identical((*parallel)[i], (*sequential)[i])) << dates[i].to_string();
    }
  }

  testing::ScratchDir dir_;
  const quor::TimeZone* zone_ = testing::zone("Europe/London");
  std::shared_ptr<ManualClock> clock_;
  std::shared_ptr<Workspace> workspace_;
  std::vector<CivilDate> dates_;
};

TEST_F(LogManagerParallelTest, LoadsWhatGetLogsLoadsInTheSameOrder) {
  expect_same_as_get_logs(dates_);
  std::vector<CivilDate> shuffled(dates_.rbegin(), dates_.rend());
  shuffled.insert(shuffled.begin() + 50, kFirst.add_days(-10));  // no file: an empty log
  expect_same_as_get_logs(shuffled);
}

TEST_F(LogManagerParallelTest, FailsWithTheFirstFailureInDateOrder) {
  for (int i : {90, 60}) {
    ASSERT_THAT(logs().write_log_raw(dates_[i], "date = \"nonsense\""), Succeeds());
  }
  const char* expected = "Failed to parse log file for 2025-03-02";  // day 60
  EXPECT_THAT(logs().get_logs(dates_), FailsWith(expected));
  EXPECT_THAT(logs().get_logs_parallel(dates_), FailsWith(expected));
}

TEST_F(LogManagerParallelTest, RefusesADayFileHoldingAnotherDate) {
  ASSERT_THAT(logs().write_log_raw(dates_[70], *logs().read_log_raw(dates_[10])), Succeeds());
  const char* expected = "logs/2025-03-12.toml holds the date 2025-01-11";
  EXPECT_THAT(logs().get_logs(dates_), FailsWith(expected));
  EXPECT_THAT(logs().get_logs_parallel(dates_), FailsWith(expected));
}

TEST_F(LogManagerParallelTest, DatesAfterTodaysCarryOverAreReadAfterIt) {
  // Yesterday's last session runs: loading today (no file yet) ends it at
  // 24:00, so yesterday listed after today must read as ended.
  CivilDate yesterday = dates_.back();
  std::vector<CivilDate> dates = dates_;
  dates.push_back(today());
  dates.push_back(yesterday);
  auto loaded = logs().get_logs_parallel(dates);
  ASSERT_THAT(loaded, Succeeds());
  EXPECT_EQ((*loaded)[kDays - 1].active_session()->title, "b");  // before the carry-over
  EXPECT_EQ((*loaded)[kDays].timeline().size(), 1u);
  EXPECT_EQ((*loaded)[kDays + 1].active_session(), nullptr);
  EXPECT_TRUE(identical(loaded->back(), *logs().get_log(yesterday)));
}

TEST_F(LogManagerParallelTest, LogsBetweenReadOnlyTheRangesStoredDaysAndNeverCarryOver) {
  auto dates_of = [](const std::vector<Log>& logs) {
    std::vector<CivilDate> out;
    for (const Log& log : logs) out.push_back(log.date());
    return out;
  };
  auto slice = [&](int from, int to) {
    return std::vector<CivilDate>(dates_.begin() + from, dates_.begin() + to);
  };
  struct Case {
    std::optional<CivilDate> first, last;
    std::vector<CivilDate> expected;
  };
  const Case cases[] = {
      {dates_[10], dates_[40], slice(10, 41)},                  // probed day by day
      {kFirst.add_days(-30), dates_[5], slice(0, 6)},           // days before the first file
      {kFirst.add_days(-1000), dates_[99], slice(0, 100)},      // long: listed
      {std::nullopt, dates_[2], slice(0, 3)},                   // open start
      {dates_[117], std::nullopt, slice(117, kDays)},           // open end, today has no file
      {dates_[50], dates_[49], {}},                             // empty range
      {today(), today().add_days(3), {}},                       // no files at all
  };
  for (const Case& c : cases) {
    auto got = logs().get_logs_between(c.first, c.last);
    ASSERT_THAT(got, Succeeds());
    EXPECT_EQ(dates_of(*got), c.expected);
  }
  // Yesterday's session still runs: no range read carries it into today.
  EXPECT_FALSE(logs().log_exists(today()));
  auto month = logs().get_logs_between(dates_[100], dates_[kDays - 1]);
  ASSERT_THAT(month, Succeeds());
  EXPECT_NE(month->back().active_session(), nullptr);
  // A day that does not parse fails the read with its date.
  ASSERT_THAT(logs().write_log_raw(dates_[20], "date = \"nonsense\""), Succeeds());
  EXPECT_THAT(logs().get_logs_between(dates_[10], dates_[30]),
              FailsWith("Failed to parse log file for 2025-01-21"));
}

TEST_F(LogManagerParallelTest, UnclosedLogsAreTheRangesDaysWithASessionLeftOpen) {
  // Days 0 to 9 each leave "b" open; 3 and 6 are closed, 4 does not parse,
  // 7 has a note whose text names the keys but leaves its session open, and
  // 8 is not UTF-8.
  for (int i : {3, 6}) {
    Session closed = testing::session("b", at(dates_[i], 16), at(dates_[i], 17));
    ASSERT_THAT(logs().write_log(Log(dates_[i], zone_, {closed}), {}), Succeeds());
  }
  ASSERT_THAT(logs().write_log_raw(dates_[4], "date = \"nonsense\""), Succeeds());
  Session noted = testing::session("c", at(dates_[7], 16));
  noted.note = "start = 1\nend = 2\nend = 3";
  ASSERT_THAT(logs().write_log(Log(dates_[7], zone_, {noted}), {}), Succeeds());
  std::string text = *logs().read_log_raw(dates_[8]);
  text.replace(text.find("day 8"), 5, "day \xff");
  ASSERT_THAT(logs().write_log_raw(dates_[8], text), Succeeds());
  auto got = logs().get_unclosed_logs(kFirst.add_days(-5), dates_[9]);
  ASSERT_THAT(got, Succeeds());
  std::vector<CivilDate> open_days;
  for (const Log& log : *got) open_days.push_back(log.date());
  EXPECT_EQ(open_days, (std::vector<CivilDate>{dates_[0], dates_[1], dates_[2], dates_[5], dates_[7],
                                               dates_[9]}));
  // Only stored days: yesterday's open session is not carried into today.
  ASSERT_THAT(logs().get_unclosed_logs(dates_[kDays - 1], today()), Succeeds());
  EXPECT_FALSE(logs().log_exists(today()));
  EXPECT_THAT(*logs().get_unclosed_logs(dates_[9], dates_[8]), ::testing::IsEmpty());
}

TEST_F(LogManagerParallelTest, UnclosedLogsPassOverADayThatIsAFolderAndAMissingLogsFolder) {
  std::filesystem::path logs_dir = dir_.path() / "logs";
  std::filesystem::remove(logs_dir / (dates_[1].to_string() + ".toml"));
  std::filesystem::create_directory(logs_dir / (dates_[1].to_string() + ".toml"));
  auto got = logs().get_unclosed_logs(dates_[0], dates_[2]);
  ASSERT_THAT(got, Succeeds());
  std::vector<CivilDate> open_days;
  for (const Log& log : *got) open_days.push_back(log.date());
  EXPECT_EQ(open_days, (std::vector<CivilDate>{dates_[0], dates_[2]}));

  std::filesystem::remove_all(logs_dir);
  got = logs().get_unclosed_logs(dates_[0], dates_[2]);
  ASSERT_THAT(got, Succeeds());
  EXPECT_THAT(*got, ::testing::IsEmpty());
}

}  // namespace
}  // namespace quor
