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
  const date::time_zone* zone_ = testing::zone("Europe/London");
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
  // 23:59, so yesterday listed after today must read as ended.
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

}  // namespace
}  // namespace quor
