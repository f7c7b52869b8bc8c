/*
 * Drives the recording commands track, stop_at and cancel against the fixture ledger. It checks
 * their printed lines, change entries, warnings on err, and refusals with their ErrorCode. A
 * session crossing midnight is kept as one part per day. carry_over reads today's log so that a
 * session left running yesterday gets a part today, which stop_at and cancel must then handle.
 * Through refusal(), refusals must print nothing, and a change over several days must leave every
 * log file as it was when any day refuses.
 */
#include "quor/front/recording.hpp"

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/front_ledger.hpp"

namespace quor::front {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using quor::testing::kToday;

const CivilDate kYesterday = kToday.add_days(-1);
const CivilDate kFriday(2025, 2, 28);

class FrontRecordingTest : public quor::testing::FrontLedgerTest {
 protected:
  // The refusal's message and cause, with nothing printed before it.
  static std::pair<std::string, ErrorCode> refusal(const FrontResult& r) {
    // A refusal must come alone, with no lines, warnings or change entries beside it.
    EXPECT_TRUE(r.out.empty() && r.err.empty() && r.changes.empty());
    // Gives a message no expected one equals, so a command that does not refuse fails the
    // comparison.
    if (!r.failure) return {"(no failure)", ErrorCode::unspecified};
    return {r.failure->message, r.failure->code};
  }
  // Reads today's log once, as every command does first: a session left
  // running yesterday is carried over into today.
  void carry_over() { day(kToday); }
  // Gives the first session of `date`'s file a value its reading drops, so
  // that the day refuses to be written.
  void spoil(CivilDate date) {
    auto path = memory_->log_file_path(date);
    auto text = memory_->read_string(path);
    ASSERT_TRUE(text.has_value());
    auto first = text->find("[[session]]\n");
    ASSERT_NE(first, std::string::npos);
    // The header line [[session]] with its newline is 12 characters, so the bad role becomes the
    // first key of the first session.
    text->insert(first + 12, "role = 7\n");
    ASSERT_THAT(memory_->write_string(path, *text), quor::testing::Succeeds());
  }
};

TEST_F(FrontRecordingTest, TrackCutsASessionAtMidnightIntoEachDaysLog) {
  // 22:00 yesterday to 01:30 today is cut at midnight into parts of 2:00 and 1:30, but recorded as
  // a single change entry.
  FrontResult r = track(*ws_, now(), at(kYesterday, 22, 0), at(kToday, 1, 30),
                        StartValues{.title = "Release"}, false, false);
  EXPECT_THAT(texts(r), ElementsAre("green|Recorded Release on 2025-03-03, 22:00-24:00 (2:00)",
                                    "green|Recorded Release on 2025-03-04, 00:00-01:30 (1:30)"));
  EXPECT_THAT(r.changes, ElementsAre("track 2025-03-03 22:00-01:30 Release"));
  EXPECT_FALSE(r.failure || r.handover);
  EXPECT_THAT(day(kYesterday),
              ElementsAre(quor::testing::session("Release", at(kYesterday, 22, 0), at(kToday, 0, 0))));
  EXPECT_THAT(day(kToday), ElementsAre(closed("Release", kToday, 0, 0, 1, 30)));
}

TEST_F(FrontRecordingTest, TrackRefusesWhatEveryChangeRefusesAndWritesNothing) {
  plan("acme", "roles = [\"engineer\"]\n");
  put(kToday, {closed("Standup", kToday, 8, 30, 8, 45)});
  put(kYesterday, {running("Left open", kYesterday, 17, 0), running("Also open", kYesterday, 18, 0)});
  struct Case {
    ZonedInstant start, end;
    StartValues values;
    const char* message;
    ErrorCode code;
  };
  CivilDate tomorrow = kToday.add_days(1);
  for (const auto& c : std::vector<Case>{
           {at(kToday, 9, 30), at(kToday, 9, 30), {}, "The end 09:30 is not after the start 09:30",
            ErrorCode::invalid_input},
           {at(kToday, 11, 0), at(kToday, 13, 0), {},
            "Cannot end a session in the future: 13:00 is after now, 12:00",
            ErrorCode::invalid_input},
           {at(tomorrow, 9, 0), at(tomorrow, 10, 0), {},
            "Cannot start a session in the future: 2025-03-05 09:00 is after now, 12:00",
            ErrorCode::invalid_input},
           {at(kToday, 8, 0), at(kToday, 9, 0), {.title = "Clash"},
            "08:00-09:00 overlaps 'Standup' (08:30-08:45) on 2025-03-04; use --allow-overlap to "
            "keep both",
            ErrorCode::conflict},
           // The first day's part is fine; the second day already has two running.
           {at(kYesterday, 23, 0), at(kToday, 1, 0), {},
            "'Left open' is still running on 2025-03-03: stop it first", ErrorCode::conflict},
           {at(kToday, 9, 0), at(kToday, 9, 30), {.role = "astronaut"},
            "Unknown role 'astronaut' in the day's plans. Use --force to record it anyway.",
            ErrorCode::invalid_input},
       }) {
    // Every case passes false for both flags, so neither force nor an allowed overlap hides a
    // refusal.
    FrontResult r = track(*ws_, now(), c.start, c.end, c.values, false, false);
    EXPECT_EQ(refusal(r), std::make_pair(std::string(c.message), c.code));
  }
  // None of the six refused cases wrote anything: today still holds only Standup, and yesterday
  // its two running sessions.
  EXPECT_THAT(day(kToday), SizeIs(1));
  EXPECT_THAT(day(kYesterday), SizeIs(2));
  // With the last flag set, the overlap with Standup is allowed and Clash is recorded.
  FrontResult kept = track(*ws_, now(), at(kToday, 8, 0), at(kToday, 9, 0),
                           StartValues{.title = "Clash"}, false, true);
  EXPECT_FALSE(kept.failure);
  EXPECT_THAT(day(kToday), SizeIs(2));
}

TEST_F(FrontRecordingTest, TrackTakesAHintsValuesResolvesThemAndAnEmptyTextClearsOne) {
  plan("acme",
       "roles = [\"engineer\"]\nmodes = [\"meeting\"]\n[trackers]\nPRJ-1 = \"Project One\"\n"
       "[[hints]]\ntitle = \"Standup\"\nrole = \"engineer\"\nmode = \"meeting\"\n");
  // The title matches the Standup hint though typed in lower case, so the hint's role is taken and
  // resolved to acme:engineer. The empty mode clears the hint's meeting.
  FrontResult hinted = track(*ws_, now(), at(kToday, 9, 0), at(kToday, 9, 15),
                             StartValues{.title = "standup", .mode = ""}, false, false);
  EXPECT_THAT(texts(hinted),
              ElementsAre("green|Recorded standup [role acme:engineer] on 2025-03-04, "
                          "09:00-09:15 (0:15)"));
  Session standup = day(kToday).back();
  EXPECT_EQ(standup.mode, std::nullopt);

  // PRJ-1 is a tracker of acme and OPS-9 belongs to no plan, so without force the unknown tracker
  // refuses the whole track.
  StartValues forced{.title = "Fix", .trackers = {"PRJ-1", "OPS-9"}};
  EXPECT_EQ(refusal(track(*ws_, now(), at(kToday, 10, 0), at(kToday, 11, 0), forced, false, false))
                .second,
            ErrorCode::invalid_input);
  FrontResult r = track(*ws_, now(), at(kToday, 10, 0), at(kToday, 11, 0), forced, true, false);
  EXPECT_FALSE(r.failure);
  // Forced, the known tracker is stored with its plan prefix and the unknown one as typed.
  EXPECT_THAT(day(kToday).back().trackers, ElementsAre("acme:PRJ-1", "OPS-9"));
}

TEST_F(FrontRecordingTest, TrackWarnsOfATitleCloseToAHintAndOfSessionsLeftOpen) {
  plan("acme", "[[hints]]\ntitle = \"Standup\"\n");
  // Review, left running on an earlier day, is warned about alongside the close-title warning.
  put(kFriday, {running("Review", kFriday, 16, 5)});
  FrontResult r = track(*ws_, now(), at(kToday, 9, 0), at(kToday, 9, 15),
                        StartValues{.title = "Standpu"}, false, false);
  // Standpu is close enough to the Standup hint to be suggested; the warning for Review gives the
  // stop command with its day filled in.
  EXPECT_THAT(r.err, ElementsAre("'Standpu' matches no session hint and names no client; did you "
                                 "mean 'Standup'?",
                                 "Session 'Review' on 2025-02-28 has been open since 16:05: close "
                                 "it with quor stop --at \"2025-02-28 HH:MM\""));
}

TEST_F(FrontRecordingTest, StopAtClosesASessionLeftOpenOnItsDay) {
  struct Case {
    ZonedInstant at;
    const char* line;
    const char* change;
  };
  for (const auto& c : std::vector<Case>{
           {at(kFriday, 18, 0), "green|Stopped Design at 2025-02-28 18:00 after 4:30",
            "stop 2025-02-28 13:30 Design at 2025-02-28 18:00"},
           // Midnight is the 24:00 of the day before.
           {at(kFriday.add_days(1), 0, 0), "green|Stopped Design at 2025-03-01 00:00 after 10:30",
            "stop 2025-02-28 13:30 Design at 2025-03-01 00:00"},
       }) {
    // Put again in each case, so both cases start with Design still running.
    put(kFriday, {closed("Spec", kFriday, 9, 0, 11, 0), running("Design", kFriday, 13, 30)});
    // A stop before the session's start is refused and leaves the session running for the case's
    // own stop.
    EXPECT_EQ(refusal(stop_at(*ws_, now(), at(kFriday, 13, 0), false)),
              std::make_pair(std::string("Cannot stop at 2025-02-28 13:00: Design started at "
                                         "2025-02-28 13:30"),
                             ErrorCode::invalid_input));
    // Design started at 13:30, so 18:00 gives 4:30 and the next midnight gives 10:30. That day is
    // not today, so today's total reads 0:00.
    FrontResult r = stop_at(*ws_, now(), c.at, false);
    EXPECT_THAT(texts(r), ElementsAre(c.line, "|Today: 0:00"));
    EXPECT_THAT(r.changes, ElementsAre(c.change));
    EXPECT_THAT(r.err, IsEmpty());  // no longer left open
    EXPECT_EQ(day(kFriday).back().end, c.at);
  }
}

TEST_F(FrontRecordingTest, StopAtOnTheFirstDayOfACarriedSessionDropsItsLaterParts) {
  put(kYesterday, {running("Deploy", kYesterday, 16, 0)});
  set_now(kToday, 10, 0);
  // Reading today's log carries the running Deploy over, giving today a part that stop_at must
  // drop when it stops Deploy on yesterday.
  carry_over();
  FrontResult r = stop_at(*ws_, now(), at(kYesterday, 18, 0), false);
  EXPECT_THAT(texts(r), ElementsAre("green|Stopped Deploy at yesterday 18:00 after 2:00",
                                    "|Today: 0:00"));
  EXPECT_THAT(day(kYesterday), ElementsAre(closed("Deploy", kYesterday, 16, 0, 18, 0)));
  EXPECT_THAT(day(kToday), IsEmpty());
  // With Deploy closed, yesterday has no open session left to stop.
  EXPECT_EQ(refusal(stop_at(*ws_, now(), at(kYesterday, 19, 0), false)),
            std::make_pair(std::string("No session is open on 2025-03-03"), ErrorCode::conflict));
}

TEST_F(FrontRecordingTest, StopAtEndsTodaysRunningSessionCountedFromItsFirstDay) {
  // Before anything is carried over, there is nothing running to stop.
  EXPECT_EQ(refusal(stop_at(*ws_, now(), at(kToday, 9, 0), false)),
            std::make_pair(std::string("No active session to stop"), ErrorCode::conflict));
  put(kYesterday, {running("Deploy", kYesterday, 22, 0)});
  // Deploy, running since 22:00 yesterday, now also has a running part from 00:00 today.
  carry_over();
  struct Case {
    ZonedInstant at;
    const char* message;
  };
  for (const auto& c : std::vector<Case>{
           {at(kYesterday, 21, 0), "Cannot stop at yesterday 21:00: Deploy started at yesterday 22:00"},
           {at(kToday, 13, 0), "Cannot end a session in the future: 13:00 is after now, 12:00"},
       }) {
    EXPECT_EQ(refusal(stop_at(*ws_, now(), c.at, false)).first, c.message);
  }
  // Stopping at 01:00 counts from the first day's 22:00, giving 3:00, while today's total counts
  // only its own 00:00-01:00 part, 1:00.
  FrontResult r = stop_at(*ws_, now(), at(kToday, 1, 0), false);
  EXPECT_THAT(texts(r), ElementsAre("green|Stopped Deploy at 01:00 after 3:00", "|Today: 1:00"));
  // The change entry names today's part, which starts at 00:00.
  EXPECT_THAT(r.changes, ElementsAre("stop 2025-03-04 00:00 Deploy at 01:00"));
  EXPECT_THAT(day(kToday), ElementsAre(closed("Deploy", kToday, 0, 0, 1, 0)));
}

TEST_F(FrontRecordingTest, StopAtRefusesAnOverlapUnlessAllowed) {
  put(kFriday, {running("Design", kFriday, 13, 30), closed("Call", kFriday, 17, 0, 17, 30)});
  // Stopping Design at 18:00 would span Call's 17:00-17:30, a conflict.
  EXPECT_EQ(refusal(stop_at(*ws_, now(), at(kFriday, 18, 0), false)),
            std::make_pair(std::string("13:30-18:00 overlaps 'Call' (17:00-17:30) on 2025-02-28; "
                                       "use --allow-overlap to keep both"),
                           ErrorCode::conflict));
  // Refused, Design stays without an end.
  EXPECT_FALSE(day(kFriday).front().end);
  // The last flag allows the overlap, so the stop goes through.
  EXPECT_FALSE(stop_at(*ws_, now(), at(kFriday, 18, 0), true).failure);
  EXPECT_EQ(day(kFriday).front().end, at(kFriday, 18, 0));
}

// A change over several days is written whole or not at all: a day refusing
// its part (a value its reading dropped, an overlap found last) leaves every
// day as it was.
TEST_F(FrontRecordingTest, AChangeOverSeveralDaysLeavesEveryDayAsItWasWhenOneRefuses) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::function<FrontResult()> act;
    const char* refusal;
  };
  // Yesterday 22:00 to today 01:30 writes a part to each day, so spoiling either day must stop
  // both parts.
  auto track_over_midnight = [&] {
    return track(*ws_, now(), at(kYesterday, 22, 0), at(kToday, 1, 30),
                 StartValues{.title = "Release"}, false, false);
  };
  // Puts Deploy, running since 16:00, after any other sessions given for yesterday, then carries
  // it over so today has a part too.
  auto carried_deploy = [&](std::vector<Session> also) {
    also.push_back(running("Deploy", kYesterday, 16, 0));
    put(kYesterday, std::move(also));
    carry_over();
  };
  const std::vector<Case> cases = {
      {"track, its later day refusing",
       [&] {
         put(kToday, {closed("Standup", kToday, 8, 30, 8, 45)});
         spoil(kToday);
       },
       track_over_midnight, "role = 7 is not text"},
      {"track, its first day refusing",
       [&] {
         put(kYesterday, {closed("Mail", kYesterday, 9, 0, 10, 0)});
         spoil(kYesterday);
       },
       track_over_midnight, "role = 7 is not text"},
      {"stop --at dropping a later part, the stopped day refusing",
       [&] {
         carried_deploy({});
         spoil(kYesterday);
       },
       [&] { return stop_at(*ws_, now(), at(kYesterday, 18, 0), false); },
       "role = 7 is not text"},
      {"stop --at dropping a later part, the stop overlapping",
       [&] { carried_deploy({closed("Call", kYesterday, 15, 0, 17, 0)}); },
       [&] { return stop_at(*ws_, now(), at(kYesterday, 21, 0), false); }, "overlaps 'Call'"},
  };
  // In the last case, Deploy stopped at 21:00 would span 16:00-21:00 over Call's 15:00-17:00.
  for (const auto& c : cases) {
    // Runs SetUp again, so each case's prepare starts over from the fixture that SetUp builds.
    SetUp();
    c.prepare();
    // A snapshot of every stored file, compared whole after the act, so a write to any day is
    // caught.
    auto before = memory_->files();
    FrontResult r = c.act();
    ASSERT_TRUE(r.failure) << c.what;
    EXPECT_THAT(r.failure->message, ::testing::HasSubstr(c.refusal)) << c.what;
    EXPECT_TRUE(r.out.empty() && r.changes.empty()) << c.what;
    EXPECT_EQ(memory_->files(), before) << c.what;
  }
}

TEST_F(FrontRecordingTest, CancelDropsTodaysRunningSession) {
  put(kToday, {closed("Mail", kToday, 9, 0, 10, 0), running("Standup", kToday, 10, 30)});
  // Only the running session goes; the closed Mail stays.
  FrontResult r = cancel(*ws_, now());
  EXPECT_THAT(texts(r), ElementsAre("green|Cancelled Standup, running since 10:30"));
  EXPECT_THAT(r.changes, ElementsAre("cancel 2025-03-04 10:30 Standup"));
  EXPECT_THAT(day(kToday), ElementsAre(closed("Mail", kToday, 9, 0, 10, 0)));
  // With Standup gone, a second cancel finds no running session.
  EXPECT_EQ(refusal(cancel(*ws_, now())),
            std::make_pair(std::string("No active session to cancel"), ErrorCode::conflict));
}

TEST_F(FrontRecordingTest, CancelOfACarriedSessionLeavesItsEarlierDaysPart) {
  put(kYesterday, {running("Deploy", kYesterday, 22, 0)});
  carry_over();
  // Only today's part of the carried Deploy is dropped, so the line gives 00:00 as its start and a
  // second line points to its earlier day.
  FrontResult r = cancel(*ws_, now());
  EXPECT_THAT(texts(r),
              ElementsAre("green|Cancelled Deploy, running since 00:00",
                          "|It began on 2025-03-03 at 22:00; the days before today keep their "
                          "part (correct them with quor modify)"));
  // Yesterday's part stays, ending at today's midnight.
  EXPECT_THAT(day(kYesterday), ElementsAre(quor::testing::session("Deploy", at(kYesterday, 22, 0), at(kToday, 0, 0))));
  EXPECT_THAT(day(kToday), IsEmpty());
}

TEST_F(FrontRecordingTest, CancelWithoutOneTodayDropsTheLatestStartLeftOpen) {
  CivilDate thursday = kFriday.add_days(-1);
  put(thursday, {running("Spec", thursday, 9, 0)});
  put(kFriday, {closed("Call", kFriday, 9, 0, 9, 30), running("Review", kFriday, 16, 5)});
  // Today's log is empty, so cancel looks to earlier days and takes the open session with the
  // latest start: Friday's Review at 16:05, over Thursday's Spec at 09:00.
  put(kToday, {});
  FrontResult r = cancel(*ws_, now());
  EXPECT_THAT(texts(r), ElementsAre("green|Cancelled Review on 2025-02-28, running since 16:05"));
  EXPECT_THAT(r.changes, ElementsAre("cancel 2025-02-28 16:05 Review"));
  EXPECT_THAT(day(kFriday), ElementsAre(closed("Call", kFriday, 9, 0, 9, 30)));
  // Thursday's Spec is left running.
  EXPECT_THAT(day(thursday), SizeIs(1));
}

}  // namespace
}  // namespace quor::front
