/*
 * Drives the front functions status, stop, start and continue_ against a ledger fixture with a
 * controllable clock and in-memory storage. Days are seeded with put() from closed and running
 * sessions; plan() and open() supply plan and config text. Each result is checked on its styled
 * output lines (texts renders them as "style|text"), its warnings on err, its recorded changes,
 * its failure and exit code, and the day log it leaves. As the expected texts show, now() starts
 * at 12:00 on kToday. memory_->write_count() proves that refusals write nothing.
 */
#include "quor/front/commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/front_ledger.hpp"

namespace quor::front {
namespace {

using ::testing::ElementsAre;
using quor::testing::Succeeds;

using quor::testing::kToday;

class FrontCommandsTest : public quor::testing::FrontLedgerTest {};

TEST_F(FrontCommandsTest, StatusWithoutASessionCountsTheClosedOnes) {
  put(kToday, {closed("Mail", kToday, 9, 0, 10, 30)});
  FrontResult r = status(*ws_, now());
  // The single closed session from 9:00 to 10:30 gives today's total of 1:30.
  EXPECT_THAT(texts(r), ElementsAre("dim|No session running.", "|Today: 1:30"));
  EXPECT_TRUE(r.err.empty());
  EXPECT_FALSE(r.handover || r.failure);
}

TEST_F(FrontCommandsTest, StatusOfARunningSessionCountsItToNow) {
  Session write = running("Write", kToday, 10, 15);
  write.role = "acme:engineer";
  put(kToday, {closed("Mail", kToday, 9, 0, 10, 0), write});
  FrontResult r = status(*ws_, now());
  // The running session counts from 10:15 to 12:00, i.e. 1:45. Added to the closed hour, the day
  // totals 2:45, and the role is shown qualified.
  EXPECT_THAT(texts(r), ElementsAre("bold green|Running: Write [role acme:engineer] since 10:15 "
                                    "(1:45)",
                                    "|Today: 2:45"));
}

TEST_F(FrontCommandsTest, StatusCountsASessionCarriedOverMidnightFromItsStart) {
  CivilDate yesterday = kToday.add_days(-1);
  put(yesterday, {running("Deploy", yesterday, 22, 0)});
  // At 1:30 the session has run 3:30 since 22:00. Only the 1:30 after midnight belongs to today's
  // total.
  set_now(kToday, 1, 30);
  FrontResult r = status(*ws_, now());
  // Today's part began at midnight; the session runs since yesterday 22:00.
  EXPECT_THAT(texts(r), ElementsAre("bold green|Running: Deploy since yesterday 22:00 (3:30)",
                                    "|Today: 1:30"));
  EXPECT_TRUE(r.err.empty());  // yesterday's part is not left open
}

TEST_F(FrontCommandsTest, StatusWarnsOfSessionsLeftOpenOnEarlierDays) {
  CivilDate friday(2025, 2, 28);
  // The open session is reported even though a later closed session follows it that same day.
  put(friday, {running("Review", friday, 16, 5), closed("Call", friday, 17, 0, 17, 30)});
  put(kToday, {});
  FrontResult r = status(*ws_, now());
  EXPECT_THAT(r.err, ElementsAre("Session 'Review' on 2025-02-28 has been open since 16:05: "
                                 "close it with quor stop --at \"2025-02-28 HH:MM\""));
}

// The suggested stop time is given in words that read back as a valid --at value. The reported
// durations are from the start to 12:00 on kToday: 8:00 the day before gives 28:00, and 17:00 two
// days before gives 24 + 19 = 43:00, named by that day's weekday.
TEST_F(FrontCommandsTest, StatusWarnsOfASessionRunningTooLongWithAStopTimeThatReadsBack) {
  struct Case {
    int days_ago;
    int hour;
    const char* warning;
  };
  for (const auto& c : std::vector<Case>{
           {0, 9, ""},  // 3 hours: not too long
           {1, 8,
            "Plan has been running for 28:00; if you forgot to stop, quor stop --at "
            "'yesterday 18:00'"},
           // Begun late: the full hour after the next, on a weekday of this week.
           {2, 17,
            "Plan has been running for 43:00; if you forgot to stop, quor stop --at 'SUN 19:00'"},
       }) {
    // Re-runs the fixture setup so each case starts from its own ledger.
    SetUp();
    CivilDate day = kToday.add_days(-c.days_ago);
    put(day, {running("Plan", day, c.hour, 0)});
    // Moves the clock to noon on each following day and reads that day's log, so the open session
    // is carried forward one day at a time, as real use would.
    for (int i = c.days_ago - 1; i >= 0; --i) {  // carried over day by day
      set_now(kToday.add_days(-i), 12, 0);
      ASSERT_TRUE(ws_->log_manager()->get_log(kToday.add_days(-i)).has_value());
    }
    FrontResult r = status(*ws_, now());
    std::vector<std::string> expected;
    if (*c.warning) expected.push_back(c.warning);
    EXPECT_EQ(r.err, expected) << c.days_ago;
  }
}

TEST_F(FrontCommandsTest, StatusNamesAThresholdThatIsNoPositiveNumber) {
  struct Case {
    const char* value;
    const char* shown;  // "" for a threshold taken
  };
  // Rejected values are echoed in the style the expectations show (True, -2.5e-07, a braced dict),
  // followed by the fallback of 12. With 2 or 2.5 accepted, a session of 1:00 gives no warning.
  for (const auto& c : std::vector<Case>{
           {"2", ""},
           {"2.5", ""},
           {"-1", "-1"},
           {"0.0", "0.0"},
           {"nan", "nan"},
           {"\"it's\"", "\"it's\""},
           {"true", "True"},
           {"[0, -2.5e-7]", "[0, -2.5e-07]"},
           {"{ b = 1.0, a = 'x' }", "{'b': 1.0, 'a': 'x'}"},  // in the file's order
           {"1979-05-27", "1979-05-27"},
       }) {
    open(std::string("long_session_hours = ") + c.value + "\n");
    put(kToday, {running("Plan", kToday, 11, 0)});
    std::vector<std::string> expected;
    if (*c.shown) {
      expected.push_back(std::string("config.toml: long_session_hours = ") + c.shown +
                         " is not a positive number of hours; using 12");
    }
    EXPECT_EQ(status(*ws_, now()).err, expected) << c.value;
  }
  // Half an hour as the threshold: the 1:00 session since 11:00 now exceeds it.
  open("long_session_hours = 0.5\n");
  put(kToday, {running("Plan", kToday, 11, 0)});
  EXPECT_THAT(status(*ws_, now()).err,
              ElementsAre("Plan has been running for 1:00; if you forgot to stop, quor stop "
                          "--at '11:30'"));
}

TEST_F(FrontCommandsTest, ALikelyEndTheClocksShowTwiceIsNamedByDateAndWhichOfTheTwo) {
  // London's clocks go back from 02:00 to 01:00 on 2025-10-26.
  CivilDate sunday(2025, 10, 26);
  struct Case {
    const char* hours;
    const char* stop_at;
  };
  // The start is 0:15. After 1:15 of real time the wall clock reads the first 01:30. After 2:15 it
  // reads 01:30 again, past the hour that is repeated, hence --later. After 3:30 it reads 02:45,
  // which occurs only once and is shown bare.
  for (const auto& c : std::vector<Case>{{"1.25", "'2025-10-26 01:30'"},
                                         {"2.25", "'2025-10-26 01:30' --later"},
                                         {"3.5", "'02:45'"}}) {
    open(std::string("long_session_hours = ") + c.hours + "\n");
    put(sunday, {running("Late", sunday, 0, 15)});
    // The wall clock reads 4:00, but one hour was repeated, so 4:45 has really passed.
    set_now(sunday, 4, 0);  // 4:45 after the start
    EXPECT_THAT(status(*ws_, now()).err,
                ElementsAre(std::string("Late has been running for 4:45; if you forgot to stop, "
                                        "quor stop --at ") + c.stop_at))
        << c.hours;
  }
}

TEST_F(FrontCommandsTest, StopEndsTheRunningSessionAndSaysWhatItWas) {
  put(kToday, {closed("Mail", kToday, 9, 0, 9, 30), running("Write", kToday, 10, 0)});
  FrontResult r = stop(*ws_, now());
  // Write runs 10:00 to 12:00, i.e. 2:00; with Mail's 0:30 the day totals 2:30.
  EXPECT_THAT(texts(r), ElementsAre("green|Stopped Write at 12:00 after 2:00", "|Today: 2:30"));
  EXPECT_THAT(r.changes, ElementsAre("stop"));
  auto log = ws_->log_manager()->get_log(kToday);
  ASSERT_TRUE(log.has_value());
  EXPECT_TRUE(log->is_closed());
}

TEST_F(FrontCommandsTest, StopRefusalsNameASessionLeftOpenEarlier) {
  CivilDate friday(2025, 2, 28);
  // On an empty ledger the refusal writes nothing and prints nothing.
  FrontResult none = stop(*ws_, now());
  ASSERT_TRUE(none.failure);
  EXPECT_EQ(none.failure->message, "No active session to stop");
  EXPECT_TRUE(none.changes.empty() && none.out.empty());
  put(friday, {running("Review", friday, 16, 5)});
  put(kToday, {closed("Mail", kToday, 9, 0, 9, 30)});
  FrontResult left_open = stop(*ws_, now());
  ASSERT_TRUE(left_open.failure);
  EXPECT_EQ(left_open.failure->message,
            "No session runs today; 'Review' on 2025-02-28 has been open since 16:05: close it "
            "with quor stop --at \"2025-02-28 HH:MM\"");
  // Exit code 4 is the code for a conflict.
  EXPECT_EQ(left_open.exit_code(), 4);  // a conflict
}

// One plan that offers a role, a subject, a tracker, and a hint whose title Standup fills mode
// with "meeting".
constexpr const char* kAcme =
    "roles = [\"engineer\"]\nsubjects = [\"api\"]\n[trackers]\nPRJ-1 = \"Project One\"\n"
    "[[hints]]\ntitle = \"Standup\"\nmode = \"meeting\"\n";

TEST_F(FrontCommandsTest, StartStopsTheRunningSessionAndResolvesBareValues) {
  plan("acme", kAcme);
  put(kToday, {running("Mail", kToday, 11, 0)});
  StartValues values{.title = "Write", .role = "engineer", .trackers = {"PRJ-1"}};
  // The bare role and tracker are found only in acme, so they are stored qualified. The running
  // Mail is closed at 12:00 after 1:00.
  FrontResult r = start(*ws_, now(), values, false);
  EXPECT_THAT(texts(r),
              ElementsAre("|Stopped Mail after 1:00",
                          "green|Started Write [role acme:engineer, tracker acme:PRJ-1] at 12:00"));
  EXPECT_THAT(r.changes, ElementsAre("start 2025-03-04 12:00 Write"));
  EXPECT_FALSE(r.failure || r.handover);
}

TEST_F(FrontCommandsTest, StartInTheSameMinuteReplacesTheSlip) {
  put(kToday, {closed("Mail", kToday, 9, 0, 10, 0), running("Wrong", kToday, 12, 0)});
  // Now is 12:00:40, the same minute in which Wrong started. So Wrong is replaced instead of
  // stopped, and the timeline keeps only Mail and Right.
  clock_->advance(std::chrono::seconds(40));
  FrontResult r = start(*ws_, now(), StartValues{.title = "Right"}, false);
  EXPECT_THAT(texts(r), ElementsAre("|Replaced Wrong, started in the same minute",
                                    "green|Started Right at 12:00"));
  auto log = ws_->log_manager()->get_log(kToday);
  ASSERT_TRUE(log.has_value());
  ASSERT_EQ(log->timeline().size(), 2u);
  EXPECT_EQ(log->timeline()[0].title, "Mail");
}

TEST_F(FrontCommandsTest, StartFillsAHintsFieldsAndBooksForcedTrackers) {
  plan("acme", kAcme);
  plan("gamma", "[[hints]]\ntitle = \"Stra\u00dfe\"\nmode = \"walk\"\n");
  FrontResult hinted = start(*ws_, now(), StartValues{.title = "standup"}, false);
  EXPECT_EQ(last_session().mode, "meeting");
  clock_->advance(std::chrono::minutes(5));
  // Case folding maps ß to ss, so STRASSE finds gamma's hint.
  start(*ws_, now(), StartValues{.title = "STRASSE"}, false);  // titles compared case folded
  EXPECT_EQ(last_session().mode, "walk");
  clock_->advance(std::chrono::minutes(5));
  // A tracker no plan offers, with --force: kept in the order given.
  StartValues forced{.title = "Ops", .role = "engineer", .trackers = {"OPS-7", "PRJ-1"}};
  size_t writes = memory_->write_count();
  FrontResult r = start(*ws_, now(), forced, true);
  ASSERT_FALSE(r.failure) << r.failure->message;
  EXPECT_EQ(memory_->write_count(), writes + 1);  // booked in the start's own write
  // OPS-7 is offered by no plan and stays bare under --force, while PRJ-1 is still qualified to
  // acme, and the given order is kept.
  EXPECT_THAT(last_session().trackers, ElementsAre("OPS-7", "acme:PRJ-1"));
  EXPECT_EQ(r.out.back().text,
            "Started Ops [role acme:engineer, tracker OPS-7, tracker acme:PRJ-1] at 12:10");
}

TEST_F(FrontCommandsTest, StartRefusesBeforeWritingAnything) {
  plan("acme", kAcme);
  plan("beta", "roles = [\"engineer\"]\n");
  struct Case {
    StartValues values;
    const char* refusal;
  };
  // Each refusal must come before any write: no output, no change, and no log file for today.
  for (const auto& c : std::vector<Case>{
           {{.title = "Write", .role = "engineer"},
            "The role 'engineer' is offered by several plans: 'acme:engineer', 'beta:engineer'"},
           {{.title = "Write", .role = "enginer"},
            "Unknown role 'enginer' in the day's plans. Did you mean 'acme:engineer' or "
            "'beta:engineer'?"},
           {{.title = "x", .subject = "zzz"},
            "Unknown subject 'zzz' in the day's plans. Use --force to record it anyway."},
           // Compared in lower case, character by character.
           {{.title = "x", .subject = "AP\u00cf"},
            "Unknown subject 'AP\u00cf' in the day's plans. Did you mean 'acme:api'?"},
           {{.title = "x", .role = "\u00e9ngineer"},
            "Unknown role '\u00e9ngineer' in the day's plans. Did you mean 'acme:engineer' or "
            "'beta:engineer'?"},
       }) {
    FrontResult r = start(*ws_, now(), c.values, false);
    ASSERT_TRUE(r.failure) << *c.values.title;
    EXPECT_EQ(r.failure->message, c.refusal);
    EXPECT_TRUE(r.out.empty() && r.changes.empty());
    EXPECT_FALSE(ws_->log_manager()->log_exists(kToday)) << *c.values.title;
  }
  // The subject names acme, which settles the bare role.
  StartValues settled{.title = "Write", .role = "engineer", .subject = "api"};
  EXPECT_FALSE(start(*ws_, now(), settled, false).failure);
  EXPECT_EQ(last_session().role, "acme:engineer");
}

TEST_F(FrontCommandsTest, StartWarnsOfATitleCloseToAHintThatBooksNoClient) {
  plan("acme", kAcme);
  struct Case {
    StartValues values;
    const char* warning;
  };
  // The warning appears only for a title close to a hint with nothing else tying the session to a
  // client: no qualified role, and no client name in the title.
  for (const auto& c : std::vector<Case>{
           {{.title = "Stand up"},
            "'Stand up' matches no session hint and names no client; did you mean 'Standup'?"},
           {{.title = "Stand up", .role = "engineer"}, ""},  // booked to acme
           {{.title = "acme stand up"}, ""},                 // names the client
           {{.title = "Lunch"}, ""},                         // close to no hint
       }) {
    // A new minute for each start, so that no start replaces the one before it.
    clock_->advance(std::chrono::minutes(1));
    FrontResult r = start(*ws_, now(), c.values, false);
    ASSERT_FALSE(r.failure || r.handover) << *c.values.title;
    std::vector<std::string> expected;
    if (*c.warning) expected.push_back(c.warning);
    EXPECT_EQ(r.err, expected) << *c.values.title;
  }
}

TEST_F(FrontCommandsTest, ContinueStartsAnEarlierSessionsFieldsAgain) {
  CivilDate monday = kToday.add_days(-1);
  Session review = closed("Review", monday, 9, 0, 10, 0);
  review.role = "engineer";
  review.note = "carried";
  put(monday, {review, closed("Mail", monday, 10, 0, 11, 0), closed("Stra\u00dfe", monday, 11, 0, 11, 5)});
  put(kToday, {closed("Plan", kToday, 8, 0, 9, 0)});
  struct Case {
    std::optional<std::string> which;
    const char* started;  // or the refusal
    bool fails;
  };
  // Today's sessions grow with each successful continue: Plan, Plan, Plan, Review. So "9" is
  // refused when today has 4, and the last case sees 6.
  for (const auto& c : std::vector<Case>{
           {std::nullopt, "Started Plan at ", false},
           {"1", "Started Plan at ", false},
           {"review", "Started Review [role engineer] at ", false},
           {"9", "2025-03-04 has no session 9: it has sessions 1 to 4 (see quor day 2025-03-04)",
            true},
           {"Lunch", "No session titled 'Lunch' to continue", true},
       }) {
    // Ten minutes apart, so that no continue replaces the previous session.
    clock_->advance(std::chrono::minutes(10));
    FrontResult r = continue_(*ws_, now(), c.which, false);
    if (c.fails) {
      ASSERT_TRUE(r.failure);
      EXPECT_EQ(r.failure->message, c.started);
      continue;
    }
    ASSERT_FALSE(r.failure) << r.failure->message;
    // rfind with position 0 tests that the text begins with the expected prefix; the start time
    // after it is left unchecked.
    EXPECT_EQ(r.out.back().text.rfind(c.started, 0), 0u) << r.out.back().text;
    EXPECT_EQ(r.changes.size(), 1u);
    EXPECT_EQ(r.changes[0].rfind("continue ", 0), 0u);
    // Every field goes on, the note too.
    EXPECT_EQ(last_session().note,
              c.which == "review" ? std::optional<std::string>("carried") : std::nullopt);
  }
  FrontResult folded = continue_(*ws_, now(), "STRASSE", false);
  ASSERT_FALSE(folded.failure) << folded.failure->message;
  EXPECT_EQ(last_session().title, "Stra\u00dfe");
  clock_->advance(std::chrono::minutes(1));
  // An Arabic-Indic one is read as the number 1, which selects today's first session, Plan.
  FrontResult by_digit = continue_(*ws_, now(), "\u0661", false);  // Arabic-Indic one
  ASSERT_FALSE(by_digit.failure) << by_digit.failure->message;
  EXPECT_EQ(last_session().title, "Plan");
  // Leading zeros are dropped and the over-long number is reported digit for digit.
  FrontResult beyond = continue_(*ws_, now(), "00012345678901234567890", false);
  ASSERT_TRUE(beyond.failure);
  EXPECT_EQ(beyond.failure->message,
            "2025-03-04 has no session 12345678901234567890: it has sessions 1 to 6 (see quor "
            "day 2025-03-04)");
}

TEST_F(FrontCommandsTest, StartAtAnEarlierInstantStopsTheRunningSessionThere) {
  put(kToday, {running("Mail", kToday, 11, 0)});
  // Mail is closed at the given 11:30 after 0:30, not at now.
  FrontResult r = start(*ws_, now(), StartValues{.title = "Write"}, false, at(kToday, 11, 30));
  EXPECT_THAT(texts(r), ElementsAre("|Stopped Mail after 0:30", "green|Started Write at 11:30"));
  EXPECT_THAT(r.changes, ElementsAre("start 2025-03-04 11:30 Write"));
  auto log = ws_->log_manager()->get_log(kToday);
  ASSERT_TRUE(log.has_value());
  ASSERT_EQ(log->timeline().size(), 2u);
  EXPECT_EQ(log->timeline()[0].end, at(kToday, 11, 30));
  // The same minute as the running session's start replaces it.
  clock_->advance(std::chrono::minutes(3));
  // 11:30 is also the start of the running Write, so Write is replaced and the timeline stays at
  // two sessions.
  FrontResult slip = start(*ws_, now(), StartValues{.title = "Read"}, false, at(kToday, 11, 30));
  EXPECT_THAT(texts(slip), ElementsAre("|Replaced Write, started in the same minute",
                                       "green|Started Read at 11:30"));
  EXPECT_EQ(last_session().title, "Read");
  EXPECT_EQ(ws_->log_manager()->get_log(kToday)->timeline().size(), 2u);
}

TEST_F(FrontCommandsTest, StartOnAnEarlierDayOnlyWhileNothingRunsToday) {
  CivilDate monday = kToday.add_days(-1);
  FrontResult r = start(*ws_, now(), StartValues{.title = "Late"}, false, at(monday, 17, 0));
  ASSERT_FALSE(r.failure || r.handover);
  // With nothing on today's log, a start on the day before is allowed, and today's log is not
  // created.
  EXPECT_THAT(texts(r), ElementsAre("green|Started Late at yesterday 17:00"));
  EXPECT_THAT(r.changes, ElementsAre("start 2025-03-03 17:00 Late"));
  EXPECT_FALSE(ws_->log_manager()->log_exists(kToday));

  put(kToday, {running("Mail", kToday, 11, 0)});
  size_t writes = memory_->write_count();
  struct Case {
    ZonedInstant when;
    const char* refusal;
  };
  // Once Mail runs today, both an earlier-day start and a start one minute after now are refused,
  // and the write count does not change.
  for (const auto& c : std::vector<Case>{
           {at(monday, 18, 0),
            "Mail is running since 11:00: stop it before starting a session on 2025-03-03"},
           {at(kToday, 12, 1), "Cannot start a session in the future: 12:01 is after now, 12:00"},
       }) {
    FrontResult refused = start(*ws_, now(), StartValues{.title = "Call"}, false, c.when);
    ASSERT_TRUE(refused.failure);
    EXPECT_EQ(refused.failure->message, c.refusal);
    EXPECT_TRUE(refused.out.empty() && refused.changes.empty());
  }
  EXPECT_EQ(memory_->write_count(), writes);
}

TEST_F(FrontCommandsTest, ContinueAtAnEarlierInstant) {
  put(kToday, {closed("Plan", kToday, 8, 0, 9, 0), running("Mail", kToday, 9, 0)});
  FrontResult r = continue_(*ws_, now(), "plan", false, at(kToday, 10, 15));
  // Mail runs 9:00 to 10:15, i.e. 1:15. The change is recorded by the continued session's title.
  EXPECT_THAT(texts(r), ElementsAre("|Stopped Mail after 1:15", "green|Started Plan at 10:15"));
  EXPECT_THAT(r.changes, ElementsAre("continue Plan"));
  EXPECT_EQ(last_session().start, at(kToday, 10, 15));
}

TEST_F(FrontCommandsTest, ContinueOnAnEmptyLedgerSaysThereIsNothingYet) {
  FrontResult r = continue_(*ws_, now(), std::nullopt, false);
  ASSERT_TRUE(r.failure);
  EXPECT_EQ(r.failure->message, "No session to continue yet");
}

}  // namespace
}  // namespace quor::front
