// A change whose day another writer changed between its read and its write
// runs again under the update lock; one that keeps losing says why.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quor/front/commands.hpp"
#include "quor/front/recording.hpp"
#include "support/front_ledger.hpp"

namespace quor::front {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using quor::testing::kToday;

// A memory ledger with a writer that takes no lock: right after each of the
// next `intrusions` reads of today's log, it adds a session of its own.
class IntrudedStorage : public quor::testing::MemoryStorage {
 public:
  // Counts down once per intruding read. The first two tests set it to 1, so only the first
  // attempt loses. The last test sets 1000, so every retry loses too.
  int intrusions = 0;
  // Numbers the sessions added, so they are titled "Other 1", "Other 2" and so on, each starting
  // one minute after the one before.
  int added = 0;
  CivilDate day = kToday;

  Result<std::string> read_string(const Path& path) override {
    auto text = MemoryStorage::read_string(path);
    // Only a successful read of the watched day's log uses up an intrusion. The config file, other
    // days and failed reads pass through untouched.
    if (intrusions > 0 && text && path == log_file_path(day)) {
      --intrusions;
      auto log = Log::from_log_file(*text);
      // A log that does not parse is handed back as read, but the intrusion is still used up.
      if (!log) return text;
      std::vector<Session> sessions = log->timeline();
      // With the fixture's First at 08:00, the first intrusion starts at 08:00 + 1h + 1min = 09:01
      // and lasts 30 seconds. That keeps it clear of First and of the sessions the tests place at
      // 10:00 and 11:00.
      ZonedInstant start = log->timeline().front().start + std::chrono::hours(1) +
                           std::chrono::minutes(++added);
      sessions.push_back(quor::testing::session("Other " + std::to_string(added), start,
                                                start + std::chrono::seconds(30)));
      auto changed = log->with_timeline(std::move(sessions)).to_log_file({});
      // The change is written behind the caller's back, straight through the base class.
      if (changed) (void)MemoryStorage::write_string(path, *changed);
    }
    // The text from before the intrusion goes back to the caller, so its later write finds the
    // file no longer matches what it read.
    return text;
  }
};

class FrontRetryTest : public quor::testing::FrontLedgerTest {
 protected:
  void SetUp() override {
    // Kept typed as IntrudedStorage so each test can set intrusions.
    storage_ = std::make_shared<IntrudedStorage>();
    ASSERT_THAT(storage_->write_string(storage_->config_file(), "timezone = \"Europe/London\"\n"),
                quor::testing::Succeeds());
    clock_ = std::make_shared<ManualClock>(at(kToday, 12, 0).instant());
    auto ws = Workspace::with_storage(
        storage_, WorkspaceOptions{.clock = clock_, .plugin_host = {}, .blocking_wait = {}});
    ASSERT_THAT(ws, quor::testing::Succeeds());
    ws_ = *ws;
    // Seeded while intrusions is still 0, so the seeding itself is never intruded on.
    put(kToday, {closed("First", kToday, 8, 0, 8, 30)});
  }
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    // An untitled session lists as an empty string.
    for (const Session& s : day(kToday)) out.push_back(s.title.value_or(""));
    return out;
  }
  std::shared_ptr<IntrudedStorage> storage_;
};

TEST_F(FrontRetryTest, ATrackThatLostTheRaceOnceIsRecordedBesideTheOtherWrite) {
  storage_->intrusions = 1;
  FrontResult r = track(*ws_, now(), at(kToday, 10, 0), at(kToday, 10, 30),
                        StartValues{.title = "Mine"}, false, false);
  EXPECT_FALSE(r.failure) << r.failure->message;
  EXPECT_THAT(r.changes, ElementsAre("track 2025-03-04 10:00-10:30 Mine"));
  // The retry read the log again, so the other writer's session is kept beside Mine rather than
  // overwritten.
  EXPECT_THAT(titles(), ElementsAre("First", "Other 1", "Mine"));
}

TEST_F(FrontRetryTest, AStopAtRetriesToo) {
  // Reseeding comes before intrusions is set, so only stop_at's read is intruded on.
  put(kToday, {closed("First", kToday, 8, 0, 8, 30), running("Open", kToday, 11, 0)});
  storage_->intrusions = 1;
  FrontResult stopped = stop_at(*ws_, now(), at(kToday, 11, 30), false);
  EXPECT_FALSE(stopped.failure) << stopped.failure->message;
  EXPECT_THAT(titles(), ElementsAre("First", "Other 1", "Open"));
  // The running session is still last and now has an end.
  EXPECT_TRUE(day(kToday).back().end.has_value());
}

TEST_F(FrontRetryTest, AWriterThatIgnoresTheLockEndsTheChangeSayingSo) {
  // More intrusions than any retry can use up, so every attempt reads a log that changes after it.
  storage_->intrusions = 1000;
  FrontResult r = track(*ws_, now(), at(kToday, 10, 0), at(kToday, 10, 30),
                        StartValues{.title = "Mine"}, false, false);
  ASSERT_TRUE(r.failure);
  EXPECT_EQ(r.failure->code, ErrorCode::changed_since_read);
  EXPECT_THAT(r.failure->message, HasSubstr("Log for 2025-03-04 changed since it was read"));
  EXPECT_THAT(r.failure->message, HasSubstr("something writes the ledger without taking it"));
  // The failed change reports nothing done.
  EXPECT_TRUE(r.changes.empty());
  // Reset first, or reading the day back through titles() would add one more session.
  storage_->intrusions = 0;
  EXPECT_THAT(titles(), ::testing::Not(::testing::Contains("Mine")));
}

}  // namespace
}  // namespace quor::front
