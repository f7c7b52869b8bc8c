/*
 * Tests `Log`: reading a day file into a date, a zone and an ordered session timeline; appending
 * and stopping sessions; and the totals and summary taken over the timeline. `from_log_file` is
 * the entry point for file text, and other tests build logs directly from `session` and `at`
 * fixtures. `Log` values behave as immutable: `append_session` returns a new log. Durations depend
 * on whether the day asked about is the log's own day, which decides if a running session ends now
 * or at the day's last second.
 */
#include "quor/models/log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quor/utils/strings.hpp"
#include "support/log_fixtures.hpp"
#include "support/memory_storage.hpp"

namespace quor {
namespace {

using testing::at;
using testing::FailsWith;
using testing::session;
using testing::zone;
using std::chrono::minutes;

// Tuesday 4 March 2025, the day every `log_text` body is read under.
const CivilDate kDay(2025, 3, 4);

std::string log_text(std::string_view body) {
  return "date = \"2025-03-04\"\ntimezone = \"Europe/London\"\n" + std::string(body);
}

TEST(Log, ReadsSessionsInFileOrder) {
  // The start "9:5" is accepted and read as 09:05, and the sessions stay in file order rather than
  // time order.
  auto log = Log::from_log_file(log_text(
      "[[session]]\ntitle = \"b\"\nstart = \"11:00\"\n[[session]]\ntitle = \"a\"\nstart = \"9:5\""));
  ASSERT_TRUE(log.has_value()) << log.error().full_text();
  EXPECT_EQ(log->date(), kDay);
  EXPECT_EQ(log->timezone_name(), "Europe/London");
  ASSERT_EQ(log->timeline().size(), 2u);
  EXPECT_EQ(log->timeline()[0].title, "b");
  EXPECT_EQ(log->timeline()[1].start, at(kDay, 9, 5, zone("Europe/London")));
}

TEST(Log, ReadsTheTimelineKeyOnlyWithoutSessionKey) {
  auto fallback = Log::from_log_file(log_text("[[timeline]]\nstart = \"09:00\""));
  ASSERT_TRUE(fallback.has_value());
  EXPECT_EQ(fallback->timeline().size(), 1u);
  // With both keys present only `session` is read, so the two `timeline` entries are dropped.
  auto both = Log::from_log_file(
      log_text("[[session]]\nstart = \"09:00\"\n[[timeline]]\nstart = \"10:00\"\n"
               "[[timeline]]\nstart = \"11:00\""));
  ASSERT_TRUE(both.has_value());
  ASSERT_EQ(both->timeline().size(), 1u);
  EXPECT_EQ(both->timeline()[0].start, at(kDay, 9, 0, zone("Europe/London")));
}

TEST(Log, IgnoresSessionValuesThatAreNotArraysOfTables) {
  // A plain table, a scalar and an array of non-tables are all skipped without error, as is the
  // unknown `version` key.
  for (const char* body : {"[session]\nstart = \"09:00\"", "session = 3",
                           "session = [1, \"x\"]", "version = \"9\""}) {
    auto log = Log::from_log_file(log_text(body));
    ASSERT_TRUE(log.has_value()) << body;
    EXPECT_TRUE(log->timeline().empty()) << body;
  }
}

TEST(Log, ReportsEachReadingFailure) {
  // An unquoted TOML date is not a string, so it counts as a missing `date`.
  EXPECT_THAT(Log::from_log_file("date = 2025-03-04\ntimezone = \"UTC\""),
              FailsWith("Missing 'date' field"));
  EXPECT_THAT(Log::from_log_file("timezone = \"UTC\""), FailsWith("Missing 'date' field"));
  EXPECT_THAT(Log::from_log_file("date = \"2025-03-04\""), FailsWith("Missing 'timezone' field"));
  EXPECT_THAT(Log::from_log_file("date = \"2025-03-04\"\ntimezone = \"Mars/Olympus\""),
              FailsWith("Invalid timezone 'Mars/Olympus': 'Mars/Olympus' is not a valid timezone"));
  EXPECT_THAT(Log::from_log_file(log_text("[[session]]\ntitle = \"x\"")),
              FailsWith("Missing 'start' field in session"));
  // The message prints the minutes unpadded.
  EXPECT_THAT(Log::from_log_file(log_text("[[session]]\nstart = \"25:00\"")),
              FailsWith("Invalid datetime: 2025-03-04 25:0"));
  EXPECT_FALSE(Log::from_log_file("date = \"2025-02-30\"\ntimezone = \"UTC\"").has_value());
  EXPECT_FALSE(Log::from_log_file("date = \"2025-03-04\"\ntimezone = ").has_value());
}

TEST(Log, HashesTextAsLowercaseSha256) {
  // The expected digests are 64 lowercase hex characters.
  EXPECT_EQ(Log::calculate_hash(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Log::calculate_hash("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Log, AppendStopsTheRunningSessionAtTheNewStart) {
  auto london = zone("Europe/London");
  Log log(kDay, london, {session("open", at(kDay, 10, 0, london))});
  // The new session starts before the open one, yet the open one is still ended at the new start,
  // 09:00.
  Log next = log.append_session(session("earlier", at(kDay, 9, 0, london)));
  ASSERT_EQ(next.timeline().size(), 2u);
  EXPECT_EQ(next.timeline()[0].end, at(kDay, 9, 0, london));
  // The original log is unchanged.
  EXPECT_FALSE(log.timeline()[0].end.has_value());
  EXPECT_EQ(next.active_session()->title, "earlier");
}

TEST(Log, StopReplacesTheLastEnd) {
  auto london = zone("Europe/London");
  // An empty log has nothing to stop, which is reported as a failure.
  EXPECT_THAT(Log(kDay, london).stop_active_session(at(kDay, 9, 0, london)),
              FailsWith("No timeline entries to stop"));
  Log log(kDay, london, {session("a", at(kDay, 9, 0, london), at(kDay, 10, 0, london))});
  // The session already had an end; stopping overwrites 10:00 with 11:00.
  auto stopped = log.stop_active_session(at(kDay, 11, 0, london));
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(stopped->timeline()[0].end, at(kDay, 11, 0, london));
}

TEST(Log, ClosedOnlyWhenEverySessionEnded) {
  auto london = zone("Europe/London");
  EXPECT_TRUE(Log(kDay, london).is_closed());
  // Only the first session is open, so the log is not closed, but there is no active session
  // because the last one has ended.
  Log first_open(kDay, london,
                 {session("a", at(kDay, 9, 0, london)),
                  session("b", at(kDay, 10, 0, london), at(kDay, 11, 0, london))});
  EXPECT_FALSE(first_open.is_closed());
  EXPECT_EQ(first_open.active_session(), nullptr);
}

TEST(Log, TotalsRunningSessionsToNowOrTheDaysEnd) {
  auto london = zone("Europe/London");
  Log log(kDay, london,
          {session("a", at(kDay, 9, 0, london), at(kDay, 10, 0, london)),
           session("b", at(kDay, 23, 0, london))});
  // With `today` equal to the log's day, the running 23:00 session ends at 23:30: 60 + 30 = 90
  // minutes.
  Instant now = at(kDay, 23, 30, london).instant();
  EXPECT_EQ(*log.total_recorded_time(now, kDay), minutes(90));
  // On a later day it runs to the day's last second, 23:59:59, giving 60 + 59m59s.
  EXPECT_EQ(*log.total_recorded_time(now, kDay.add_days(1)), minutes(119) + std::chrono::seconds(59));
}

TEST(Log, TotalFailsWhenTheDaysEndIsRepeated) {
  // Clocks go back from 00:00 to 23:00 at the end of 5 April 2025.
  CivilDate change(2025, 4, 5);
  auto santiago = zone("America/Santiago");
  Log log(change, santiago, {session("a", at(change, 9, 0, santiago))});
  // An empty `Instant` and the year 2000 only make `today` differ from the log's day, forcing the
  // day-end path.
  EXPECT_THAT(log.total_recorded_time(Instant{}, CivilDate(2000, 1, 1)),
              FailsWith("Ambiguous datetime during DST transition: 2025-04-05 23:59:59 in "
                        "America/Santiago"));
  Log closed(change, santiago,
             {session("a", at(change, 9, 0, santiago), at(change, 10, 0, santiago))});
  // A log whose sessions all ended never needs the day end, so it totals 60 minutes.
  EXPECT_EQ(*closed.total_recorded_time(Instant{}, CivilDate(2000, 1, 1)), minutes(60));
}

TEST(Log, DaysBeyondTheClockRangeNeitherCrashNorInventAnEnd) {
  // A date can be read from a file or from Python for any year, while
  // instants only reach from 1678 to 2261: such a day's midnight and end
  // cannot be named.
  auto london = zone("Europe/London");
  for (CivilDate far : {CivilDate(1, 1, 1), CivilDate(9999, 12, 31)}) {
    auto read = Log::from_log_file(
        "date = \"" + far.to_string() + "\"\ntimezone = \"Europe/London\"");
    ASSERT_TRUE(read.has_value()) << read.error().full_text();
    // Writing still works and emits the file layout's header lines.
    EXPECT_THAT(read->to_log_file({}).value(), ::testing::HasSubstr("# date_format = \"HH:mm\""));
    Log open(far, london, {session("a", at(kDay, 9, 0, london))});
    // The out-of-range day end is reported with the same ambiguity message.
    EXPECT_THAT(open.total_recorded_time(Instant{}, kDay),
                FailsWith(quor::format("Ambiguous datetime during DST transition: {} 23:59:59 in "
                                 "Europe/London",
                                 far.to_string())));
    // With no end of the day to use, the running session ends now.
    ZonedInstant now = at(kDay, 9, 30, london);
    // The session started at 09:00 on the test day, so ending it now gives 30 minutes.
    EXPECT_EQ(open.summary(now).total_minutes, 30);
  }
}

TEST(Log, SummaryCountsMinutesPerTitleTrackerAndSource) {
  auto london = zone("Europe/London");
  Session a = session("Write report", at(kDay, 9, 0, london), at(kDay, 9, 30, london));
  // "solo" has no colon and counts as its own source, while ":odd" has an empty source and is left
  // out of `by_tracker_source`, which is why that map holds only two entries.
  a.trackers = {"jira:X-1", "solo", ":odd"};
  a.reflection_score = 4;
  Session b = session("Write report", at(kDay, 10, 0, london), at(kDay, 10, 30, london));
  b.trackers = {"jira:X-2"};
  Session running;
  running.start = at(kDay, 23, 0, london);
  Log log(kDay, london, {a, b, running});
  // Three days later, the untitled running session ends at 23:59:59, so it counts 59 whole
  // minutes.
  auto summary = log.summary(at(kDay.add_days(3), 12, 0, london));
  // 30 + 30 + 59 minutes.
  EXPECT_EQ(summary.total_minutes, 30 + 30 + 59);
  EXPECT_EQ(summary.by_title.at("Write report"), 60);
  EXPECT_EQ(summary.by_title.at(""), 59);
  EXPECT_EQ(summary.by_tracker.at("jira:X-1"), 30);
  EXPECT_EQ(summary.by_tracker.at(":odd"), 30);
  EXPECT_EQ(summary.by_tracker_source.at("jira"), 60);
  EXPECT_EQ(summary.by_tracker_source.at("solo"), 30);
  EXPECT_EQ(summary.by_tracker_source.size(), 2u);
  // Only session `a` has a score, so the mean is 4.
  EXPECT_EQ(summary.mean_reflection_score, 4.0);
  // On the log's own day a running session ends now, read in now's zone.
  auto today = log.summary(at(kDay, 23, 10, london).in_zone(zone("UTC")));
  EXPECT_EQ(today.by_title.at(""), 10);
}

TEST(Log, MeanScoreNeedsScoredMinutes) {
  auto london = zone("Europe/London");
  // The zero-length session carries the only score, so there are no scored minutes to average.
  Session zero = session("z", at(kDay, 9, 0, london), at(kDay, 9, 0, london));
  zero.reflection_score = 5;
  Log log(kDay, london, {zero, session("u", at(kDay, 10, 0, london), at(kDay, 11, 0, london))});
  EXPECT_FALSE(log.summary(at(kDay, 12, 0, london)).mean_reflection_score.has_value());
}

}  // namespace
}  // namespace quor
