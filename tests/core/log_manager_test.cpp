/*
 * Tests LogManager over in-memory storage: loading a day with the midnight carry-over of a running
 * session, starting and stopping sessions, listing and deleting days, the bulk field count and
 * rename, refusing days whose reading dropped values, and refusing writes of logs read before the
 * day changed. Each test builds a ledger through open(), optionally wrapping the memory storage in
 * FaultStorage so chosen operations fail. To show that an operation wrote nothing, tests compare
 * memory_->write_count() before and after it. Stored text is read straight from memory through
 * file() and stored(), without going through the manager.
 */
#include "quor/managers/log_manager.hpp"

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quor/utils/strings.hpp"
#include "quor/workspace/workspace.hpp"
#include "support/log_fixtures.hpp"
#include "support/memory_storage.hpp"

namespace quor {
namespace {

using ::testing::HasSubstr;
using testing::FailsContaining;
using testing::FailsWith;
using testing::FaultStorage;
using testing::MemoryStorage;
using testing::status_of;
using testing::Succeeds;
using testing::zone;

// The fixture stores this as plan acme.20250101.toml, so tracker acme:PRJ-1 is offered from
// 2025-01-01 with the title "Project One", which tests then expect as a comment beside the tracker
// in written logs.
constexpr const char* kPlan =
    "source = \"acme\"\nvalid_from = \"2025-01-01\"\n[trackers]\nPRJ-1 = \"Project One\"\n";

// A ledger in one zone over the in-memory storage, with a clock the test
// sets and the plan "acme" naming the tracker acme:PRJ-1.
class LogManagerTest : public ::testing::Test {
 protected:
  // Tests that need another zone or injected faults call open() again, which replaces the storage,
  // clock and workspace.
  void SetUp() override { open("Europe/London"); }

  // Builds a fresh ledger: the config file names the zone and the plan is stored, both before the
  // workspace is created over storage_.
  void open(std::string_view zone_name, bool with_faults = false) {
    memory_ = std::make_shared<MemoryStorage>();
    // faults_ stays null unless with_faults is set, so fail_on can only be used after open(name,
    // true).
    faults_ = with_faults ? std::make_shared<FaultStorage>(memory_) : nullptr;
    // The workspace sees the faulting wrapper when asked for; memory_ still holds the same files
    // underneath.
    storage_ = with_faults ? std::shared_ptr<Storage>(faults_) : memory_;
    put(storage_->config_file().string(), format("timezone = \"{}\"\n", zone_name));
    put((storage_->plan_dir() / "acme.20250101.toml").string(), kPlan);
    zone_ = zone(zone_name);
    // The clock starts at the default Instant, so tests call set_now before anything that depends
    // on today.
    clock_ = std::make_shared<ManualClock>(Instant{});
    auto ws = Workspace::with_storage(
        storage_, WorkspaceOptions{.clock = clock_, .plugin_host = {}, .blocking_wait = {}});
    ASSERT_THAT(ws, Succeeds());
    workspace_ = *ws;
  }

  // Dereferences workspace_; once it is reset, a LogManager copied beforehand must be used
  // instead.
  const LogManager& logs() const { return *workspace_->log_manager(); }

  // The single instant of a wall-clock time in the ledger's zone.
  ZonedInstant local(CivilDate day, int hour, int minute, int second = 0) const {
    // Seconds are added after building hour:minute; for example local(kWed, 10, 0, 1) is 10:00:01
    // on 5 March in London.
    return testing::at(day, hour, minute, zone_) + std::chrono::seconds(second);
  }
  void set_now(CivilDate day, int hour, int minute, int second = 0) {
    clock_->set(local(day, hour, minute, second).instant());
  }

  // Writes to memory_ directly, so a fault set with fail_on never blocks a test's own setup
  // writes.
  void put(const std::string& path, std::string_view text) {
    ASSERT_THAT(memory_->write_string(path, text), Succeeds());
  }
  void put_log(const Log& log) {
    ASSERT_THAT(logs().write_log(log, {}), Succeeds());
  }
  // An empty string means the day has no file; tests rely on this to show a refused start created
  // nothing.
  std::string file(CivilDate day) const {
    auto files = memory_->files();
    auto it = files.find(logs().log_file_path(day).string());
    return it == files.end() ? std::string() : it->second;
  }
  // Parses the stored text itself rather than through the manager, so no carry-over or date check
  // runs; a parse failure throws to fail the test.
  Log stored(CivilDate day) const {
    auto log = Log::from_log_file(file(day));
    if (!log) throw InternalFailure(log.error().full_text());
    return *log;
  }

  // Every start the tests make is titled "Work"; trackers are empty unless given.
  static SessionStart starting(ZonedInstant at, std::vector<std::string> trackers = {}) {
    return SessionStart{.title = "Work", .trackers = std::move(trackers), .start = at};
  }

  std::shared_ptr<MemoryStorage> memory_;
  std::shared_ptr<FaultStorage> faults_;
  std::shared_ptr<Storage> storage_;
  const quor::TimeZone* zone_ = nullptr;
  std::shared_ptr<ManualClock> clock_;
  std::shared_ptr<Workspace> workspace_;
};

// Monday to Wednesday of one week, so kTue is yesterday when the clock is on kWed.
const CivilDate kMon(2025, 3, 3);
const CivilDate kTue(2025, 3, 4);
const CivilDate kWed(2025, 3, 5);

// ---- loading and the midnight carry-over ----

TEST_F(LogManagerTest, MissingFileGivesAnEmptyLogAndWritesNothing) {
  // With today Wednesday, Monday is neither today nor yesterday, so no carry-over can apply.
  set_now(kWed, 8, 0);
  size_t writes = memory_->write_count();
  auto log = logs().get_log(kMon);
  ASSERT_THAT(log, Succeeds());
  EXPECT_EQ(log->date(), kMon);
  EXPECT_EQ(log->timezone_name(), "Europe/London");
  EXPECT_TRUE(log->timeline().empty());
  // Reading a missing day builds the empty log in memory only; no file is created.
  EXPECT_EQ(memory_->write_count(), writes);
  EXPECT_FALSE(logs().log_exists(kMon));
}

TEST_F(LogManagerTest, CarriesARunningSessionOverMidnightOnceAndOnlyForToday) {
  Session running = testing::session("Late push", local(kTue, 22, 0));
  running.trackers = {"acme:PRJ-1"};
  running.note = "deploy";
  running.reflection_score = 3;
  running.reflection = "tired";
  put_log(Log(kTue, zone_, {testing::session("Day", local(kTue, 9, 0), local(kTue, 17, 0)),
                            running}));
  // Monday ends running too, but it is not yesterday when today is Wednesday, so it must stay
  // untouched.
  put_log(Log(kMon, zone_, {testing::session("Open Monday", local(kMon, 21, 0))}));
  set_now(kWed, 8, 0);

  // Not today: no carry-over, even though Monday ends with a running session.
  size_t writes = memory_->write_count();
  // Tuesday is read here as a past day, not as today, so the carry-over does not run and nothing
  // is written.
  ASSERT_THAT(logs().get_log(kTue), Succeeds());
  EXPECT_EQ(memory_->write_count(), writes);

  // Loading today, with no Wednesday file and Tuesday's last session running, performs the
  // carry-over and writes both days.
  auto today = logs().get_log(kWed);
  ASSERT_THAT(today, Succeeds());
  std::string yesterday_text = file(kTue);
  // Keys align to reflection_score, 16 bytes.
  EXPECT_THAT(yesterday_text, HasSubstr("end" + std::string(13, ' ') +
                                        " = \"24:00\"\n# duration = \"2 hours\""));
  // Rewriting yesterday keeps the plan's title as a comment beside each tracker.
  EXPECT_THAT(yesterday_text, HasSubstr("\"acme:PRJ-1\" # Project One"));
  // Tuesday's end is Wednesday's midnight, which the file shows as "24:00".
  EXPECT_EQ(*stored(kTue).timeline().back().end, local(kWed, 0, 0));
  // The continuation keeps title, trackers and note, starts at midnight and drops the reflection
  // score and text, which stay only on Tuesday's part.
  Session continued = running;
  continued.start = local(kWed, 0, 0);
  continued.reflection_score.reset();
  continued.reflection.reset();
  EXPECT_EQ(today->timeline(), std::vector<Session>{continued});
  EXPECT_EQ(stored(kWed).timeline(), today->timeline());
  EXPECT_THAT(file(kWed), HasSubstr("# Project One"));

  // Once only: the second access reads the file and writes nothing.
  writes = memory_->write_count();
  // Snapshot of today's text, to show the second load neither rewrites it nor counts a write.
  std::string text = file(kWed);
  ASSERT_THAT(logs().get_log(kWed), Succeeds());
  EXPECT_EQ(memory_->write_count(), writes);
  EXPECT_EQ(file(kWed), text);
}

// Only the last session decides the carry-over: an open first session followed by a closed one
// leaves today empty and writes nothing.
TEST_F(LogManagerTest, NoCarryOverWithoutARunningLastSession) {
  put_log(Log(kTue, zone_, {testing::session("open", local(kTue, 8, 0)),
                            testing::session("closed", local(kTue, 9, 0), local(kTue, 10, 0))}));
  set_now(kWed, 8, 0);
  size_t writes = memory_->write_count();
  auto today = logs().get_log(kWed);
  ASSERT_THAT(today, Succeeds());
  EXPECT_TRUE(today->timeline().empty());
  EXPECT_EQ(memory_->write_count(), writes);
}

// Day boundaries on daylight-saving days: the ends are written with their
// offsets, and one instant ends yesterday and starts today even where the
// zone skips or repeats midnight's hour.
TEST_F(LogManagerTest, CarryOverOnDaylightSavingDays) {
  // One row per zone and transition day; the expected strings pin which side carries an explicit
  // offset on each transition.
  struct Case {
    const char* zone;
    CivilDate today;
    const char* yesterday_end;  // as written, or empty when it fails
    const char* today_start;
    const char* error;
  } cases[] = {
      {"Europe/London", {2025, 3, 30}, "end      = \"24:00\"",
       "start    = \"00:00+0000\"", nullptr},
      {"Europe/London", {2025, 3, 31}, "end      = \"24:00+0100\"",
       "start    = \"00:00\"", nullptr},
      {"Europe/London", {2025, 10, 27}, "end      = \"24:00+0000\"",
       "start    = \"00:00\"", nullptr},
      // Santiago: midnight skipped on 7 September, 23:00-23:59 repeated on 5 April.
      {"America/Santiago", {2025, 9, 7}, "end      = \"24:00\"",
       "start    = \"01:00-0300\"", nullptr},
      {"America/Santiago", {2025, 4, 6}, "end      = \"24:00-0400\"",
       "start    = \"00:00\"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(format("{} {}", c.zone, c.today.to_string()));
    // Rebuilds the whole ledger in the row's zone, so rows cannot see each other's files.
    open(c.zone);
    CivilDate yesterday = c.today.add_days(-1);
    put_log(Log(yesterday, zone_, {testing::session("night", local(yesterday, 20, 0))}));
    // Fourteen hours after yesterday's 20:00 lands in today even across a transition, for example
    // 11:00 BST on 30 March in London after the clocks go forward; the ASSERT confirms it.
    clock_->set((local(yesterday, 20, 0) + std::chrono::hours(14)).instant());
    ASSERT_EQ(workspace_->today(), c.today);
    size_t writes = memory_->write_count();
    auto today = logs().get_log(c.today);
    if (c.error != nullptr) {
      EXPECT_THAT(today, FailsWith(c.error));
      EXPECT_EQ(memory_->write_count(), writes);
      continue;
    }
    ASSERT_THAT(today, Succeeds());
    EXPECT_THAT(file(yesterday), HasSubstr(c.yesterday_end));
    EXPECT_THAT(file(c.today), HasSubstr(c.today_start));
    // Both halves must meet at the one instant end_of_day gives, even where midnight's hour is
    // skipped or repeated.
    ZonedInstant midnight = *end_of_day(yesterday, zone_);
    EXPECT_EQ(today->timeline()[0].start, midnight);
    EXPECT_EQ(*stored(yesterday).timeline()[0].end, midnight);
  }
}

// Yesterday is the day before today, whatever date its file's text names:
// a file naming another date is refused, and no day's file is rewritten.
TEST_F(LogManagerTest, CarryOverFromAFileNamingAnotherDateRewritesNothing) {
  // Monday gets a closed session; Tuesday's file then receives text that names Monday's date and
  // ends with a running session.
  put_log(Log(kMon, zone_, {testing::session("monday", local(kMon, 9, 0), local(kMon, 10, 0))}));
  Log misdated(kMon, zone_, {testing::session("night", local(kMon, 22, 0))});
  put(logs().log_file_path(kTue).string(), misdated.to_log_file({}).value());
  std::string monday = file(kMon);
  std::string tuesday = file(kTue);
  set_now(kWed, 8, 0);
  size_t writes = memory_->write_count();
  // The carry-over reads Tuesday's file as yesterday, finds another date in it and refuses before
  // either day is written.
  EXPECT_THAT(logs().get_log(kWed),
              FailsWith("logs/2025-03-04.toml holds the date 2025-03-03"));
  EXPECT_EQ(memory_->write_count(), writes);
  EXPECT_EQ(file(kMon), monday);
  EXPECT_EQ(file(kTue), tuesday);
}

TEST_F(LogManagerTest, EveryReaderRefusesADayFileHoldingAnotherDate) {
  set_now(kWed, 8, 0);
  put_log(Log(kMon, zone_, {testing::session("monday", local(kMon, 9, 0), local(kMon, 10, 0))}));
  // Tuesday's file becomes a byte copy of Monday's, so its text names 2025-03-03.
  put(logs().log_file_path(kTue).string(), file(kMon));
  std::string tuesday = file(kTue);
  // Each reader below, including those that would write, fails with the same message; the
  // unchanged count shows none wrote first.
  size_t writes = memory_->write_count();
  const char* refused = "logs/2025-03-04.toml holds the date 2025-03-03";
  EXPECT_THAT(logs().get_log(kTue), FailsWith(refused));
  EXPECT_THAT(logs().get_logs({kMon, kTue}), FailsWith(refused));
  EXPECT_THAT(logs().get_logs_parallel({kMon, kTue}), FailsWith(refused));
  EXPECT_THAT(logs().list_logs_recent(5), FailsWith(refused));
  EXPECT_THAT(logs().get_field_usage_stats("role"), FailsWith(refused));
  EXPECT_THAT(logs().replace_field_in_all_logs("role", "a", "b", {}), FailsWith(refused));
  EXPECT_THAT(logs().start_session(starting(local(kTue, 11, 0))), FailsWith(refused));
  EXPECT_EQ(memory_->write_count(), writes);
  EXPECT_EQ(file(kTue), tuesday);
}

TEST_F(LogManagerTest, UnreadableFilesFailWithTheirDate) {
  set_now(kWed, 8, 0);
  // "25:00" is not a valid time, so the file cannot be parsed.
  put(logs().log_file_path(kWed).string(), "date = \"2025-03-05\"\ntimezone = \"Europe/London\"\n"
                                           "[[session]]\nstart = \"25:00\"\n");
  std::string broken = file(kWed);
  EXPECT_THAT(logs().get_log(kWed), FailsWith("Failed to parse log file for 2025-03-05"));
  EXPECT_THAT(logs().start_session(starting(local(kWed, 8, 0))),
              FailsWith("Failed to parse log file for 2025-03-05"));
  // Stop reaches today's file through the same failed load, so it reports the same dated error.
  EXPECT_THAT(logs().stop_current_session(), FailsWith("Failed to parse log file for 2025-03-05"));
  EXPECT_EQ(file(kWed), broken);

  // The next day, the broken file as yesterday's ends the carry-over with
  // its own error, without context.
  set_now(kWed.add_days(1), 8, 0);
  // As yesterday's file, the broken day fails the carry-over with the parser's own message,
  // without the dated prefix.
  EXPECT_THAT(logs().get_log(kWed.add_days(1)), FailsWith("Invalid datetime: 2025-03-05 25:0"));
  EXPECT_EQ(file(kWed), broken);
}

TEST_F(LogManagerTest, StorageFailuresCarryTheirContext) {
  // Reopened over FaultStorage so single operations can be made to fail.
  open("Europe/London", true);
  set_now(kWed, 8, 0);
  // Written before the faults are set, so Tuesday's file exists for the read and delete to reach.
  put_log(Log(kTue, zone_));
  // Each fail_on pairs an operation with a piece of the path text; the messages below show each
  // failure wrapped with its day or with the listing it came from.
  faults_->fail_on("read", "2025-03-04");
  faults_->fail_on("write", "2025-03-05");
  faults_->fail_on("list", "logs");
  faults_->fail_on("delete", "2025-03-04");
  EXPECT_THAT(logs().get_log(kTue), FailsWith("Failed to read log file for 2025-03-04"));
  EXPECT_THAT(logs().read_log_raw(kTue), FailsWith("Failed to read log file for 2025-03-04"));
  EXPECT_THAT(logs().write_log(Log(kWed, zone_), {}),
              FailsWith("Failed to write log for 2025-03-05"));
  EXPECT_THAT(logs().list_logs(), FailsWith("Failed to list log files"));
  EXPECT_THAT(logs().delete_log(kTue), FailsWith("Failed to delete log for 2025-03-04"));
}

// A caller tells these apart by code alone: each names its cause through
// every context the layers above add.
TEST_F(LogManagerTest, FailuresNameTheirCause) {
  // Faulting ledger at Wednesday noon, so a 13:00 start lies in the future.
  open("Europe/London", true);
  set_now(kWed, 12, 0);
  put_log(Log(kWed, zone_, {testing::session("closed", local(kWed, 9, 0), local(kWed, 10, 0))}));
  // stale is read before the next put_log rewrites Wednesday, so writing it back later hits the
  // changed-since-read check.
  Log stale = *logs().get_log(kWed);
  put_log(Log(kWed, zone_, {testing::session("newer", local(kWed, 9, 0), local(kWed, 10, 0))}));
  // Writes of Monday's file fail from here on; the put below goes to memory_ directly and still
  // succeeds.
  faults_->fail_on("write", "2025-03-03");
  put(logs().log_file_path(kMon).string(), file(kWed));  // Wednesday's text under Monday
  // Each row pairs a failing call with the code it must give: no running session and an overlap
  // are conflicts, a missing day or unknown tracker is not_found, and bad input or a misdated file
  // is invalid_input.
  struct Case {
    const char* what;
    std::function<Status()> act;
    ErrorCode code;
  } cases[] = {
      {"no session running", [&] { return logs().stop_current_session(); }, ErrorCode::conflict},
      {"overlap", [&] { return logs().start_session(starting(local(kWed, 9, 30))); },
       ErrorCode::conflict},
      {"in the future", [&] { return logs().start_session(starting(local(kWed, 13, 0))); },
       ErrorCode::invalid_input},
      {"unknown tracker",
       [&] { return logs().start_session(starting(local(kWed, 11, 0), {"acme:NOPE"})); },
       ErrorCode::not_found},
      {"changed since read", [&] { return logs().write_log(stale, {}); },
       ErrorCode::changed_since_read},
      {"missing day", [&] { return logs().delete_log(kTue); }, ErrorCode::not_found},
      {"storage refuses", [&] { return logs().write_log(Log(kMon, zone_), {}); },
       ErrorCode::io},
      {"a day file holding another date", [&] { return status_of(logs().get_log(kMon)); },
       ErrorCode::invalid_input},
      {"logs without their tracker maps",
       [&] { return logs().write_logs({Log(kMon, zone_)}, {}); }, ErrorCode::invalid_input},
      {"unsupported field", [&] { return status_of(logs().get_field_usage_stats("trackers")); },
       ErrorCode::invalid_input},
  };
  for (const auto& c : cases) {
    // Only the code is compared, not the message text.
    EXPECT_THAT(c.act(), testing::FailsWithCode(c.code)) << c.what;
  }
}

// ---- starting and stopping ----

TEST_F(LogManagerTest, StartChecksTheClockToTheSecond) {
  // One second after now is refused and nothing is stored; exactly now is accepted.
  set_now(kWed, 10, 0, 0);
  EXPECT_THAT(logs().start_session(starting(local(kWed, 10, 0, 1))),
              FailsWith("Cannot start session in the future: 10:00:01 is after current time "
                        "10:00:00"));
  EXPECT_TRUE(file(kWed).empty());
  EXPECT_THAT(logs().start_session(starting(local(kWed, 10, 0, 0))), Succeeds());
  auto log = stored(kWed);
  ASSERT_EQ(log.timeline().size(), 1u);
  EXPECT_EQ(log.timeline()[0].title, "Work");
  EXPECT_FALSE(log.timeline()[0].end.has_value());
}

// A start must not precede the running session's start nor the last closed session's end; a valid
// start ends the running session at the new start and appends.
TEST_F(LogManagerTest, StartAgainstTheLastSession) {
  set_now(kWed, 12, 0);
  put_log(Log(kWed, zone_, {testing::session("running", local(kWed, 9, 0))}));
  EXPECT_THAT(logs().start_session(starting(local(kWed, 8, 59))),
              FailsWith("Cannot start at 08:59:00. Active session started at 09:00:00. Start "
                        "time must be after the current session started."));
  ASSERT_THAT(logs().start_session(starting(local(kWed, 10, 0))), Succeeds());
  auto log = stored(kWed);
  ASSERT_EQ(log.timeline().size(), 2u);
  EXPECT_EQ(*log.timeline()[0].end, local(kWed, 10, 0));
  EXPECT_EQ(log.timeline()[1].start, local(kWed, 10, 0));

  // Replaces Wednesday with one session closed at 10:00, for the checks against a previous end.
  put_log(Log(kWed, zone_, {testing::session("closed", local(kWed, 9, 0), local(kWed, 10, 0))}));
  EXPECT_THAT(logs().start_session(starting(local(kWed, 9, 59))),
              FailsWith("Cannot start at 09:59:00. Previous session ended at 10:00:00."));
  // A start equal to the previous end is allowed, so sessions may touch.
  EXPECT_THAT(logs().start_session(starting(local(kWed, 10, 0))), Succeeds());
  // A start equal to the running session's start leaves it with zero length.
  EXPECT_THAT(logs().start_session(starting(local(kWed, 10, 0))), Succeeds());
  // The session started at 10:00 was closed by the second 10:00 start, leaving it zero minutes
  // long.
  EXPECT_EQ(stored(kWed).timeline()[1].end, local(kWed, 10, 0));

  // Tuesday's session ends at Wednesday's midnight, which the error shows as 24:00:00 of Tuesday.
  put_log(Log(kTue, zone_, {testing::session("late", local(kTue, 22, 0), local(kWed, 0, 0))}));
  EXPECT_THAT(logs().start_session(starting(local(kTue, 23, 0))),
              FailsWith("Cannot start at 23:00:00. Previous session ended at 24:00:00."));
}

TEST_F(LogManagerTest, StartChecksTrackersAfterTheTimes) {
  set_now(kWed, 12, 0);
  size_t writes = memory_->write_count();
  // Both the time and the tracker are wrong, and the time is reported, so times are checked first.
  EXPECT_THAT(logs().start_session(starting(local(kWed, 13, 0), {"acme:NOPE"})),
              FailsWith("Cannot start session in the future: 13:00:00 is after current time "
                        "12:00:00"));
  // acme:X is listed twice yet named once in the error; nothing is written before the refusal.
  EXPECT_THAT(
      logs().start_session(starting(local(kWed, 9, 0), {"acme:X", "acme:PRJ-1", "acme:X"})),
      FailsWith("Tracker acme:X not found in today's plan"));
  EXPECT_EQ(memory_->write_count(), writes);
  ASSERT_THAT(logs().start_session(starting(local(kWed, 9, 0), {"acme:PRJ-1"})), Succeeds());
  EXPECT_THAT(file(kWed), HasSubstr("trackers = \"acme:PRJ-1\" # Project One"));
  // A forced start records what the plans do not offer, in the same write.
  SessionStart forced = starting(local(kWed, 10, 0), {"acme:X", "acme:PRJ-1"});
  // Forcing lets acme:X through; the count shows the session and its unplanned trackers go to
  // storage in a single write.
  forced.allow_unplanned_trackers = true;
  writes = memory_->write_count();
  ASSERT_THAT(logs().start_session(forced), Succeeds());
  EXPECT_EQ(memory_->write_count(), writes + 1);
  EXPECT_THAT(file(kWed), HasSubstr("\"acme:X\""));
}

TEST_F(LogManagerTest, StartWithoutTrackersNeedsNoPlan) {
  // With the only plan gone, starts without trackers still succeed and any tracker fails.
  ASSERT_THAT(storage_->delete_file(storage_->plan_dir() / "acme.20250101.toml"), Succeeds());
  set_now(kWed, 12, 0);
  EXPECT_THAT(logs().start_session(starting(local(kWed, 9, 0))), Succeeds());
  EXPECT_THAT(logs().start_session(starting(local(kWed, 10, 0), {"acme:PRJ-1", "x:Y"})),
              FailsContaining("not found in today's plan"));
}

TEST_F(LogManagerTest, StartOnAnEarlierDayGoesToThatDaysLog) {
  set_now(kWed, 12, 0);
  // A start dated Monday goes to Monday's file and does not create today's.
  ASSERT_THAT(logs().start_session(starting(local(kMon, 9, 0))), Succeeds());
  EXPECT_EQ(stored(kMon).timeline().size(), 1u);
  EXPECT_TRUE(file(kWed).empty());
}

// A start read in another zone whose date there differs from the day the
// ledger's zone puts it on cannot be written to the file of its date: it is
// refused with the writer's message and nothing is written.
TEST_F(LogManagerTest, StartOffTheLogsDateIsRefused) {
  CivilDate july(2025, 7, 1);
  // Now is 09:00 on 2 July in London.
  clock_->set(local(CivilDate(2025, 7, 2), 9, 0).instant());
  // 23:30 UTC on 1 July is 00:30 BST on 2 July, so the start's own date and the ledger zone's date
  // differ.
  auto late_utc = testing::at(july, 23, 30, zone("UTC"));  // 00:30 on 2 July in London
  size_t writes = memory_->write_count();
  EXPECT_THAT(logs().start_session(starting(late_utc)),
              FailsWith("Cannot write log for 2025-07-01: session start 2025-07-02 00:30 in "
                        "Europe/London is not on the log's date"));
  EXPECT_EQ(memory_->write_count(), writes);
}

TEST_F(LogManagerTest, StopEndsTodaysRunningSessionAtNow) {
  set_now(kWed, 12, 0);
  // No file for today yet: there is nothing to stop.
  EXPECT_THAT(logs().stop_current_session(), FailsWith("No active session to stop"));
  put_log(Log(kWed, zone_, {testing::session("open", local(kWed, 8, 0)),
                            testing::session("closed", local(kWed, 9, 0), local(kWed, 10, 0))}));
  // Only the last session counts: an earlier open one cannot be stopped.
  EXPECT_THAT(logs().stop_current_session(), FailsWith("No active session to stop"));
  put_log(Log(kWed, zone_, {testing::session("open", local(kWed, 8, 0))}));
  // The clock has seconds; the stored end below is 12:30, so the stop drops them.
  set_now(kWed, 12, 30, 42);
  ASSERT_THAT(logs().stop_current_session(), Succeeds());
  EXPECT_EQ(*stored(kWed).timeline()[0].end, local(kWed, 12, 30));
  EXPECT_THAT(file(kWed), HasSubstr("end      = \"12:30\""));
}

// Tuesday's last session runs from 23:00 and Wednesday has no file.
TEST_F(LogManagerTest, StopReachesYesterdaysSessionThroughTheCarryOver) {
  put_log(Log(kTue, zone_, {testing::session("night", local(kTue, 23, 0))}));
  set_now(kWed, 1, 15);
  // Stopping at 01:15 loads today first, which carries the session over, and then ends the
  // continuation at now.
  ASSERT_THAT(logs().stop_current_session(), Succeeds());
  EXPECT_EQ(*stored(kTue).timeline()[0].end, local(kWed, 0, 0));
  EXPECT_EQ(stored(kWed).timeline()[0].start, local(kWed, 0, 0));
  EXPECT_EQ(*stored(kWed).timeline()[0].end, local(kWed, 1, 15));
}

TEST_F(LogManagerTest, OperationsFailOnceTheWorkspaceIsGone) {
  // The copy outlives the workspace the fixture held.
  LogManager copy = logs();
  workspace_.reset();
  // Each operation fails with the same text and the code not_found once the workspace is gone.
  EXPECT_THAT(copy.start_session(starting(local(kWed, 9, 0))),
              FailsWith("Workspace no longer available"));
  EXPECT_THAT(copy.stop_current_session(), FailsWith("Workspace no longer available"));
  EXPECT_THAT(copy.get_log(kWed), FailsWith("Workspace no longer available"));
  EXPECT_THAT(copy.get_log(kWed), testing::FailsWithCode(ErrorCode::not_found));
}

// ---- listing, deleting and the bulk operations ----

TEST_F(LogManagerTest, ListsDatedFilesOnlyAscending) {
  // Only zero-padded YYYY-MM-DD.toml names with a real date count: notes, a suffix, 30 February,
  // .txt and a one-digit month are all skipped, and the files' empty text is never parsed.
  for (const char* name : {"2025-03-05.toml", "2025-03-03.toml", "notes.toml",
                           "2025-03-04-old.toml", "2025-02-30.toml", "2025-03-04.txt",
                           "2025-3-04.toml"}) {
    put((storage_->log_dir() / name).string(), "");
  }
  auto dates = logs().list_logs();
  ASSERT_THAT(dates, Succeeds());
  // Sorted ascending, whatever order the files were put in.
  EXPECT_EQ(*dates, (std::vector<CivilDate>{kMon, kWed}));
  ASSERT_THAT(logs().list_logs_recent(0), Succeeds());
  // A count of zero gives an empty list, not an error.
  EXPECT_TRUE(logs().list_logs_recent(0)->empty());
}

TEST_F(LogManagerTest, RecentLogsAreTheLastOnesOldestFirst) {
  set_now(kWed, 12, 0);
  for (CivilDate day : {kMon, kTue, kWed}) put_log(Log(day, zone_));
  // The two latest dates, oldest first; asking for ten below gives all three.
  auto two = logs().list_logs_recent(2);
  ASSERT_THAT(two, Succeeds());
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[0].date(), kTue);
  EXPECT_EQ((*two)[1].date(), kWed);
  EXPECT_EQ(logs().list_logs_recent(10)->size(), 3u);
}

TEST_F(LogManagerTest, DeletesOnlyExistingLogs) {
  // Deleting a missing day fails with its date instead of succeeding quietly.
  EXPECT_THAT(logs().delete_log(kTue), FailsWith("Log for 2025-03-04 does not exist"));
  put_log(Log(kTue, zone_));
  EXPECT_THAT(logs().delete_log(kTue), Succeeds());
  EXPECT_FALSE(logs().log_exists(kTue));
}

TEST_F(LogManagerTest, CountsFieldValuesWithTheirDates) {
  set_now(kWed, 12, 0);
  // An unknown field name on an empty ledger yields empty stats without failing, unlike the plural
  // "trackers" below.
  FieldUsageStats empty_ledger = logs().get_field_usage_stats("nonsense").value();
  EXPECT_TRUE(empty_ledger.counts.empty() && empty_ledger.dates.empty());

  auto with_trackers = [](Session s, std::vector<std::string> ids) {
    s.trackers = std::move(ids);
    return s;
  };
  // Every copy of a keeps role "dev"; the helper only swaps the tracker list.
  Session a = with_trackers(testing::session("a", local(kMon, 9, 0), local(kMon, 10, 0)), {"X"});
  a.role = "dev";
  put_log(Log(kMon, zone_, {a, with_trackers(a, {"X", "Y"}), with_trackers(a, {"X"})}));
  put_log(Log(kTue, zone_, {with_trackers(testing::session("b", local(kTue, 9, 0)), {"X"})}));
  auto trackers = logs().get_field_usage_stats("tracker");
  ASSERT_THAT(trackers, Succeeds());
  // Counted per session that lists the tracker: three Monday sessions and one Tuesday session give
  // X = 4, while Y appears once.
  EXPECT_EQ(trackers->counts.at("X"), 4u);
  EXPECT_EQ(trackers->dates.at("X"), (std::set<CivilDate>{kMon, kTue}));
  EXPECT_EQ(trackers->counts.at("Y"), 1u);
  auto roles = logs().get_field_usage_stats("role");
  ASSERT_THAT(roles, Succeeds());
  // Tuesday's session has no role, so only Monday's three count.
  EXPECT_EQ(roles->counts, (std::unordered_map<std::string, uint64_t>{{"dev", 3}}));
  EXPECT_THAT(logs().get_field_usage_stats("trackers"), FailsWith("Unsupported field: trackers"));
}

TEST_F(LogManagerTest, ReplacesExactValuesAndRewritesOnlyChangedLogs) {
  set_now(kWed, 12, 0);
  Session dev = testing::session("a", local(kMon, 9, 0), local(kMon, 10, 0));
  dev.role = "dev";
  dev.reflection_score = 5;
  dev.reflection = "good";
  Session capital = testing::session("b", local(kTue, 9, 0), local(kTue, 10, 0));
  capital.role = "Dev";
  // Monday holds two exact "dev" roles; Tuesday's "Dev" differs in case.
  put_log(Log(kMon, zone_, {dev, dev}));
  put_log(Log(kTue, zone_, {capital}));
  std::string tuesday = file(kTue);
  size_t writes = memory_->write_count();

  // The match is exact, so only Monday changes: one log, two sessions and one write, with
  // Tuesday's text byte-identical.
  auto counts = logs().replace_field_in_all_logs("role", "dev", "engineer",
                                                 {{"acme:PRJ-1", "Project One"}});
  ASSERT_THAT(counts, Succeeds());
  EXPECT_EQ(counts->logs_updated, 1u);
  EXPECT_EQ(counts->sessions_updated, 2u);
  EXPECT_EQ(memory_->write_count(), writes + 1);
  EXPECT_EQ(file(kTue), tuesday);
  Session renamed = dev;
  renamed.role = "engineer";
  // Reflections survive the rename; only role changes.
  EXPECT_EQ(stored(kMon).timeline(), (std::vector<Session>{renamed, renamed}));

  // No session has a mode of "x", so both counts are zero; tracker cannot be renamed this way,
  // though it can be counted.
  auto none = logs().replace_field_in_all_logs("mode", "x", "y", {});
  ASSERT_THAT(none, Succeeds());
  EXPECT_EQ(none->logs_updated + none->sessions_updated, 0u);
  EXPECT_THAT(logs().replace_field_in_all_logs("tracker", "X", "Y", {}),
              FailsWith("Unsupported field: tracker"));
}

// ---- values the reading drops, and logs read before another change ----

// Tuesday's file with one session holding `extra` (a line of TOML).
std::string tuesday_with(std::string_view extra) {
  // Two sessions: a closes at 10:00, and b starts at 10:00 and runs, with the extra line placed
  // inside b.
  return format(
      "date = \"2025-03-04\"\ntimezone = \"Europe/London\"\n\n[[session]]\ntitle = \"a\"\n"
      "start = \"09:00\"\nend = \"10:00\"\n\n[[session]]\ntitle = \"b\"\nstart = \"10:00\"\n{}\n",
      extra);
}

TEST_F(LogManagerTest, ChangesRefuseADayWhoseReadingDroppedValues) {
  struct Case {
    std::string line;
    std::string message;
  };
  // Each line is read with its value dropped; the message names the file, the session and the key
  // with its raw text.
  const std::vector<Case> cases = {
      {"role = 7", "logs/2025-03-04.toml, session 2: role = 7 is not text; fix it with quor edit"},
      {"trackers = 12", "logs/2025-03-04.toml, session 2: trackers = 12 is not text or a list of "
                        "text; fix it with quor edit"},
      {"reflection_score = 4.5", "logs/2025-03-04.toml, session 2: reflection_score = 4.5 is not "
                                 "a whole number; fix it with quor edit"},
      {"reflection_score = 4294967296", "logs/2025-03-04.toml, session 2: reflection_score = "
                                        "4294967296 is beyond 32 bits; fix it with quor edit"},
      {"projekt = \"x\"", "logs/2025-03-04.toml, session 2: projekt = \"x\" is not a known key; "
                          "fix it with quor edit"},
  };
  set_now(kTue, 12, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string text = tuesday_with(c.line);
    put(logs().log_file_path(kTue).string(), text);
    // Reports still read the day, without the value.
    auto log = logs().get_log(kTue);
    ASSERT_THAT(log, Succeeds());
    EXPECT_EQ(log->timeline().size(), 2u);
    EXPECT_THAT(logs().start_session(starting(local(kTue, 11, 0))), FailsWith(c.message));
    EXPECT_THAT(logs().stop_current_session(), FailsWith(c.message));
    EXPECT_THAT(logs().write_log(log->append_session(testing::session("c", local(kTue, 11, 0))), {}),
                FailsWith(c.message));
    // None of the refused changes touched the stored text.
    EXPECT_EQ(file(kTue), text);
  }
  // A day whose writer's layout holds only kept values changes as before.
  put(logs().log_file_path(kTue).string(), tuesday_with("role = \"dev\""));
  EXPECT_THAT(logs().start_session(starting(local(kTue, 11, 0))), Succeeds());
}

TEST_F(LogManagerTest, CarryOverAndRenameRefuseADayWithDroppedValues) {
  put(logs().log_file_path(kTue).string(), tuesday_with("role = 7"));
  set_now(kWed, 8, 0);
  // The carry-over refuses yesterday's dropped value before writing, so today's file is never
  // created.
  EXPECT_THAT(logs().get_log(kWed),
              FailsWith("logs/2025-03-04.toml, session 2: role = 7 is not text; fix it with quor "
                        "edit"));
  EXPECT_FALSE(logs().log_exists(kWed));
  put(logs().log_file_path(kTue).string(), tuesday_with("role = 7\nmode = \"m\""));
  // The rename refuses even though mode "m" would match, and Tuesday's text stays as put.
  EXPECT_THAT(logs().replace_field_in_all_logs("mode", "m", "n", {}),
              FailsContaining("session 2: role = 7 is not text"));
  EXPECT_EQ(file(kTue), tuesday_with("role = 7\nmode = \"m\""));
  auto dropped = logs().dropped_values(kTue);
  ASSERT_THAT(dropped, Succeeds());
  ASSERT_EQ(dropped->size(), 1u);
  // describe puts the given label where the file name goes.
  EXPECT_EQ((*dropped)[0].describe("f"), "f, session 2: role = 7 is not text");
}

TEST_F(LogManagerTest, WriteLogRefusesALogReadBeforeTheDayChanged) {
  set_now(kTue, 12, 0);
  // Read while the day had no file: another writer's new file stays.
  auto before_any = logs().get_log(kTue);
  ASSERT_THAT(before_any, Succeeds());
  ASSERT_THAT(logs().start_session(starting(local(kTue, 9, 0))), Succeeds());
  EXPECT_THAT(logs().write_log(*before_any, {}),
              FailsWith("Log for 2025-03-04 changed since it was read"));
  auto read = logs().get_log(kTue);
  ASSERT_THAT(read, Succeeds());
  ASSERT_THAT(logs().start_session(starting(local(kTue, 10, 0))), Succeeds());
  std::string changed = file(kTue);
  // A read followed by another write is refused too, and the other writer's text remains.
  EXPECT_THAT(logs().write_log(*read, {}),
              FailsWith("Log for 2025-03-04 changed since it was read"));
  EXPECT_EQ(file(kTue), changed);
  // Read afresh, the same change goes through.
  auto fresh = logs().get_log(kTue);
  ASSERT_THAT(fresh, Succeeds());
  // A fresh read carries the new state, so the same append then succeeds.
  EXPECT_THAT(logs().write_log(fresh->append_session(testing::session("c", local(kTue, 11, 0))), {}),
              Succeeds());
  EXPECT_EQ(stored(kTue).timeline().size(), 3u);
}

// A batch is checked whole before any day is written: one day changed since
// it was read keeps the others unwritten too.
TEST_F(LogManagerTest, WriteLogsWritesEveryDayOrNone) {
  set_now(kWed, 12, 0);
  auto tue = logs().get_log(kTue);
  auto wed = logs().get_log(kWed);
  ASSERT_THAT(tue, Succeeds());
  ASSERT_THAT(wed, Succeeds());
  Log tue_new = tue->append_session(testing::session("t", local(kTue, 9, 0)));
  Log wed_new = wed->append_session(testing::session("w", local(kWed, 9, 0)));
  // Starting at 08:00 writes Wednesday after wed was read, making wed_new stale, while Tuesday
  // still has no file.
  ASSERT_THAT(logs().start_session(starting(local(kWed, 8, 0))), Succeeds());
  // The whole batch is refused because of Wednesday alone, and Tuesday is left unwritten.
  EXPECT_THAT(logs().write_logs({tue_new, wed_new}, {{}, {}}),
              FailsWith("Log for 2025-03-05 changed since it was read"));
  EXPECT_FALSE(logs().log_exists(kTue));
  // The tracker maps must match the logs one for one: an empty list for one log is refused, while
  // one empty map succeeds.
  EXPECT_THAT(logs().write_logs({tue_new}, {}), FailsWith("Each log needs its tracker map"));
  ASSERT_THAT(logs().write_logs({tue_new}, {{}}), Succeeds());
  EXPECT_EQ(stored(kTue).timeline().size(), 1u);
}

}  // namespace
}  // namespace quor
