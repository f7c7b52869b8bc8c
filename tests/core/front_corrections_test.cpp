/*
 * Drives the front's correction commands (delete_, join, modify, split and move) against a two-day
 * fixture ledger. Each test checks a result's printed lines, change entries and failure message,
 * then what the day logs hold afterwards. The fixture fills yesterday and today. The helpers
 * spans, titled and file read the days back through day() and the log manager. Refusals must leave
 * both day files exactly as they were. Successful changes are checked through the rows that
 * follow, whose numbers shift once a row is deleted or sessions are split, joined or moved.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quor/front/corrections.hpp"
#include "quor/front/texts.hpp"
#include "support/front_ledger.hpp"

namespace quor::front {
namespace {

using quor::testing::kToday;
using quor::testing::Succeeds;
using ::testing::ElementsAre;

// Fixed as the day before kToday, so the fixture's sessions, and every move across midnight, fall
// on two adjacent days.
const CivilDate kYesterday = kToday.add_days(-1);

// Today at noon: yesterday's Build 09:00-12:00 (role and reflection) and
// Review 13:00-14:00; today's Standup 09:00-09:15, Mail 10:00-11:00 and Write
// running since 11:30.
class FrontCorrectionsTest : public quor::testing::FrontLedgerTest {
 protected:
  // Each put writes one whole day, so a test that puts a day again replaces these sessions instead
  // of adding to them.
  void SetUp() override {
    FrontLedgerTest::SetUp();
    // Build carries a role, a note and a reflection, so the modify, split and join tests can see
    // which of these survive.
    Session build = closed("Build", kYesterday, 9, 0, 12, 0);
    build.role = "engineer";
    build.note = "one";
    build.reflection_score = 4;
    build.reflection = "went well";
    Session review = closed("Review", kYesterday, 13, 0, 14, 0);
    review.note = "two";
    put(kYesterday, {build, review});
    put(kToday, {closed("Standup", kToday, 9, 0, 9, 15), closed("Mail", kToday, 10, 0, 11, 0),
                 running("Write", kToday, 11, 30)});
  }

  // The day's sessions as "HH:MM-HH:MM Title" in file order.
  std::vector<std::string> spans(CivilDate date) const {
    std::vector<std::string> out;
    // span_text is given the date so it can print a running session as -running and an end at the
    // next midnight as 24:00, as the expected spans show; an untitled session leaves only the
    // trailing space.
    for (const auto& s : day(date)) out.push_back(span_text(s, date) + " " + s.title.value_or(""));
    return out;
  }
  // Returns the first session of the day whose title equals the text; when none does, it records a
  // non-fatal failure and returns a default Session, so the test goes on and fails on its field
  // checks.
  Session titled(CivilDate date, std::string_view title) const {
    for (const auto& s : day(date)) {
      if (s.title == title) return s;
    }
    ADD_FAILURE() << "no session " << title;
    return {};
  }
  // An absent or unreadable log reads as an empty string, so the refusal test can compare both
  // days before and after even when one day has no file.
  std::string file(CivilDate date) const {
    auto text = ws_->log_manager()->read_log_raw(date);
    return text ? *text : "";
  }
};

// Rows are counted from 1, as the messages show: today has three rows, so row 4 is refused, and a
// day with no sessions refuses even row 0. Times are checked against the session's own day, where
// 24:00 is allowed but 00:01 of the next day is not.
TEST_F(FrontCorrectionsTest, RefusalsSayWhyAndWriteNothing) {
  struct Case {
    const char* name;
    std::function<FrontResult()> run;
    const char* why;
  };
  // t and y build instants on today and on yesterday from hour and minute, so each case reads as a
  // clock time on the day it targets.
  auto t = [this](int h, int m) { return at(kToday, h, m); };
  auto y = [this](int h, int m) { return at(kYesterday, h, m); };
  // No field changes, so the modify cases are refused on their times alone.
  auto no_change = FieldChanges{};
  // A running session counts up to now: yesterday's one-hour Review moved to today 11:00 becomes
  // 11:00-12:00, which meets Write, running since 11:30. Mail ending at 12:05 would also reach
  // into Write; that case sets its last flag, and the refusal it expects is still the one about
  // the future.
  for (const auto& c : std::vector<Case>{
           {"no such row", [&] { return delete_(*ws_, kToday, 4); },
            "2025-03-04 has no session 4: it has sessions 1 to 3 (see quor day 2025-03-04)"},
           {"row zero of an empty day",
            [&] { return join(*ws_, now(), kToday.add_days(-9), 0, false); },
            "2025-02-23 has no session 0: it has no sessions (see quor day 2025-02-23)"},
           {"start off the day",
            [&] {
              // Starting yesterday's session 2 at today 09:00 would put it on another day, so
              // modify refuses and points to quor track.
              return modify(*ws_, now(), kYesterday, 2, t(9, 0), {}, no_change, false, false);
            },
            "Session 2 must stay on 2025-03-03 (it may end at 24:00); to record time on another "
            "day use quor track"},
           {"end past 24:00",
            [&] {
              // Today 00:01 is one minute past yesterday's 24:00, the latest end a session of
              // yesterday may have.
              return modify(*ws_, now(), kYesterday, 2, {}, t(0, 1), no_change, false, false);
            },
            "Session 2 must stay on 2025-03-03 (it may end at 24:00); to record time on another "
            "day use quor track"},
           {"end before start",
            [&] {
              // Today's session 2 is Mail; a new start of 11:00 with an end of 10:30 leaves no
              // span.
              return modify(*ws_, now(), kToday, 2, t(11, 0), t(10, 30), no_change, false, false);
            },
            "The end 10:30 is not after the start 11:00"},
           {"start in the future",
            [&] { return modify(*ws_, now(), kToday, 3, t(12, 30), {}, no_change, false, false); },
            "Cannot start a session in the future: 12:30 is after now, 12:00"},
           {"end in the future",
            [&] { return modify(*ws_, now(), kToday, 2, {}, t(12, 5), no_change, false, true); },
            "Cannot end a session in the future: 12:05 is after now, 12:00"},
           {"overlap with a closed session",
            [&] { return modify(*ws_, now(), kToday, 1, {}, t(10, 5), no_change, false, false); },
            "09:00-10:05 overlaps 'Mail' (10:00-11:00) on 2025-03-04; use --allow-overlap to "
            "keep both"},
           {"overlap with the running session, counted to now",
            [&] { return move(*ws_, now(), kYesterday, 2, t(11, 0), false, false); },
            "11:00-12:00 overlaps 'Write' (11:30-running) on 2025-03-04; use --allow-overlap to "
            "keep both"},
           {"split at the start", [&] { return split(*ws_, now(), kYesterday, 1, y(9, 0)); },
            "yesterday 09:00 is not inside session 1 of 2025-03-03 (09:00-12:00)"},
           {"split of a running session after now",
            [&] { return split(*ws_, now(), kToday, 3, t(12, 0)); },
            "12:00 is not inside session 3 of 2025-03-04 (11:30-running)"},
           {"join of the last", [&] { return join(*ws_, now(), kToday, 3, false); },
            "Session 3 is the last of 2025-03-04: there is no next session to join it with"},
           {"move of a running session",
            [&] { return move(*ws_, now(), kToday, 3, t(8, 0), false, false); },
            "Session 3 of 2025-03-04 is still running: change its start with quor modify "
            "2025-03-04 3 --start WHEN"},
       }) {
    // Taken anew for each case, so a case that wrote anything fails on its own rather than on the
    // next one.
    std::string before = file(kYesterday) + file(kToday);
    FrontResult r = c.run();
    ASSERT_TRUE(r.failure) << c.name;
    EXPECT_EQ(r.failure->message, c.why) << c.name;
    // A refusal must carry no output lines, no change entries and no handover alongside its
    // failure.
    EXPECT_TRUE(r.out.empty() && r.changes.empty() && !r.handover) << c.name;
    EXPECT_EQ(file(kYesterday) + file(kToday), before) << c.name;
  }
}

TEST_F(FrontCorrectionsTest, ASecondSessionRunningOnTheDayIsRefusedEvenWhereOverlapsAreKept) {
  // Replaces today with two running sessions, a state SetUp never builds, to check that split
  // refuses to carry it on.
  put(kToday, {running("Forgot", kToday, 8, 0), running("Write", kToday, 11, 0)});
  // Splitting keeps the session's own overlaps, not two sessions running.
  FrontResult r = split(*ws_, now(), kToday, 2, at(kToday, 11, 30));
  ASSERT_TRUE(r.failure);
  EXPECT_EQ(r.failure->message, "'Forgot' is still running on 2025-03-04: stop it first");
}

TEST_F(FrontCorrectionsTest, ModifySetsClearsAndResolvesValuesAndKeepsTheReflection) {
  // Only acme offers designer, so the typed role designer is stored and shown as acme:designer.
  plan("acme", "roles = [\"engineer\", \"designer\"]\n");
  // Setting note to empty text clears it. Fields not named are left as they were, as the
  // reflection checks below show.
  FieldChanges changes{.title = "Build API", .role = "designer", .note = ""};
  // Only the start moves, to 08:30; the empty end keeps 12:00, which gives 08:30-12:00.
  FrontResult r =
      modify(*ws_, now(), kYesterday, 1, at(kYesterday, 8, 30), {}, changes, false, false);
  ASSERT_FALSE(r.failure || r.handover) << r.failure->message;
  EXPECT_THAT(texts(r), ElementsAre("green|Changed session 1 of 2025-03-03: Build API [role "
                                    "acme:designer], 08:30-12:00"));
  // The change entry names the session by its start and title from before the change, 09:00 Build,
  // not by the new values.
  EXPECT_THAT(r.changes, ElementsAre("modify 2025-03-03 09:00 Build"));
  Session changed = titled(kYesterday, "Build API");
  EXPECT_EQ(changed.note, std::nullopt);
  EXPECT_EQ(changed.reflection_score, 4);
  EXPECT_EQ(changed.reflection, "went well");
  // An empty text clears a field; an end at 24:00 stays on the day.
  FieldChanges clear{.title = "", .role = ""};
  // Midnight at the start of today is yesterday's 24:00, so Review becomes 13:00-24:00 and stays
  // on yesterday.
  auto end_of_day = at(kToday, 0, 0);
  r = modify(*ws_, now(), kYesterday, 2, {}, end_of_day, clear, false, false);
  ASSERT_FALSE(r.failure);
  // With title and role cleared, the line shows (untitled) and no role in brackets.
  EXPECT_THAT(texts(r), ElementsAre("green|Changed session 2 of 2025-03-03: (untitled), "
                                    "13:00-24:00"));
}

TEST_F(FrontCorrectionsTest, AValueThePlansDoNotOfferIsRefusedOrForced) {
  // Both plans offer engineer, so a bare engineer cannot be settled; only acme offers the escaped
  // subject.
  plan("acme", "roles = [\"engineer\"]\nsubjects = [\"caf\xc3\xa9\"]\n");
  plan("beta", "roles = [\"engineer\"]\n");
  // Lets a designated-initializer list be passed inline as the FieldChanges argument.
  auto fields = [](FieldChanges c) { return c; };
  // The eighth argument is false here and true in the forced call below, which is what lets
  // unresolved values through.
  FrontResult ambiguous =
      modify(*ws_, now(), kToday, 1, {}, {}, fields({.role = "engineer"}), false, false);
  ASSERT_TRUE(ambiguous.failure);
  EXPECT_EQ(ambiguous.failure->message,
            "The role 'engineer' is offered by several plans: 'acme:engineer', 'beta:engineer'");
  // Close values are found among texts in any script.
  FieldChanges cafe{.subject = "cafe"};
  // The plan's subject is not an exact match for cafe but is close enough to be suggested, with
  // its plan prefix.
  FrontResult worded = modify(*ws_, now(), kToday, 1, {}, {}, cafe, false, false);
  ASSERT_TRUE(worded.failure);
  EXPECT_EQ(worded.failure->message,
            "Unknown subject 'cafe' in the day's plans. Did you mean 'acme:caf\xc3\xa9'?");
  // Forced, the values are kept as typed.
  FrontResult forced = modify(*ws_, now(), kToday, 1, {}, {},
                              fields({.role = "engineer", .subject = "cafe"}), true, false);
  // Forced, both values are stored as typed, with no plan prefix added to either.
  ASSERT_FALSE(forced.failure);
  EXPECT_EQ(titled(kToday, "Standup").role, "engineer");
  EXPECT_EQ(titled(kToday, "Standup").subject, "cafe");
  // A subject only acme offers settles the bare role.
  FrontResult settled =
      modify(*ws_, now(), kToday, 1, {}, {}, fields({.role = "engineer", .subject = "caf\xc3\xa9"}),
             false, false);
  ASSERT_FALSE(settled.failure) << settled.failure->message;
  // Resolved values are stored with their plan prefix, unlike the forced ones above.
  EXPECT_EQ(titled(kToday, "Standup").role, "acme:engineer");
  EXPECT_EQ(titled(kToday, "Standup").subject, "acme:caf\xc3\xa9");
}

TEST_F(FrontCorrectionsTest, DeleteAndSplitRewriteTheDayInRowOrder) {
  // Deleting row 1 moves the remaining rows up, so the following split of row 2 is of Write, no
  // longer of Mail.
  FrontResult r = delete_(*ws_, kToday, 1);
  EXPECT_THAT(texts(r), ElementsAre("green|Deleted session 1 of 2025-03-04: Standup, 09:00-09:15"));
  EXPECT_THAT(r.changes, ElementsAre("delete 2025-03-04 09:00 Standup"));
  // Write is running, so the split leaves a closed part 11:30-11:45 and a running part from 11:45,
  // both titled Write.
  r = split(*ws_, now(), kToday, 2, at(kToday, 11, 45));
  EXPECT_THAT(texts(r), ElementsAre("green|Split session 2 of 2025-03-04 into 11:30-11:45 and "
                                    "11:45-running: Write"));
  EXPECT_THAT(r.changes, ElementsAre("split 2025-03-04 11:30 Write at 11:45"));
  EXPECT_THAT(spans(kToday),
              ElementsAre("10:00-11:00 Mail", "11:30-11:45 Write", "11:45-running Write"));
  // Splitting yesterday's Build at 10:00 gives two parts titled Build; the loop checks that each
  // keeps the reflection.
  r = split(*ws_, now(), kYesterday, 1, at(kYesterday, 10, 0));
  ASSERT_FALSE(r.failure);
  for (const Session& part : day(kYesterday)) {
    if (part.title == "Build") {
      EXPECT_EQ(part.reflection, "went well");
    }
  }
}

TEST_F(FrontCorrectionsTest, JoinKeepsTheFirstValuesBothNotesAndTheLaterEnd) {
  // Inside lies wholly within Build and has the same note, so the join shows that the later end is
  // kept (12:00, not 11:00) and that an equal note is not repeated.
  Session inside = closed("Inside", kYesterday, 10, 0, 11, 0);
  inside.note = "one";
  // Copies Build as SetUp wrote it, with its role, note and reflection, before put replaces the
  // day.
  Session build = day(kYesterday).front();
  put(kYesterday, {build, inside, closed("After", kYesterday, 13, 0, 14, 0)});
  FrontResult r = join(*ws_, now(), kYesterday, 1, false);
  ASSERT_FALSE(r.failure) << r.failure->message;
  EXPECT_THAT(texts(r), ElementsAre("green|Joined sessions 1 and 2 of 2025-03-03: Build [role "
                                    "engineer], 09:00-12:00",
                                    "|Session 2 was Inside; the joined session keeps the values "
                                    "of session 1"));
  // The change entry names the first session by its start and title, and the second by its start.
  EXPECT_THAT(r.changes, ElementsAre("join 2025-03-03 09:00 Build with 10:00"));
  EXPECT_EQ(titled(kYesterday, "Build").note, "one");  // the same note once
  // With the running one, the joined session runs.
  r = join(*ws_, now(), kToday, 2, false);
  ASSERT_FALSE(r.failure) << r.failure->message;
  EXPECT_THAT(spans(kToday), ElementsAre("09:00-09:15 Standup", "10:00-running Mail"));
}

TEST_F(FrontCorrectionsTest, MoveAcrossMidnightWritesBothDaysCheckedAgainstTheirPlans) {
  // Review lasts an hour, so starting it at 23:30 ends it at 00:30 today: the move writes
  // 23:30-24:00 on yesterday and 00:00-00:30 on today.
  FrontResult r = move(*ws_, now(), kYesterday, 2, at(kYesterday, 23, 30), false, false);
  ASSERT_FALSE(r.failure) << r.failure->message;
  EXPECT_THAT(texts(r), ElementsAre("green|Moved Review from 2025-03-03 13:00-14:00 to "
                                    "2025-03-03 23:30-00:30"));
  EXPECT_THAT(r.changes, ElementsAre("move 2025-03-03 13:00 Review to 2025-03-03 23:30"));
  EXPECT_THAT(spans(kYesterday), ElementsAre("09:00-12:00 Build", "23:30-24:00 Review"));
  // The part moved onto today comes first in its file, ahead of the 09:00 Standup.
  EXPECT_EQ(spans(kToday).front(), "00:00-00:30 Review");
  // On another day the values meet that day's plans: the bare role is refused
  // there, unless forced; the session leaves its own day in the same write.
  const CivilDate earlier = kToday.add_days(-7);
  plan("acme", "roles = [\"engineer\"]\n");
  plan("beta", "roles = [\"engineer\"]\n");
  r = move(*ws_, now(), kYesterday, 1, at(earlier, 8, 0), false, false);
  ASSERT_TRUE(r.failure);
  EXPECT_EQ(r.failure->message,
            "The role 'engineer' is offered by several plans: 'acme:engineer', 'beta:engineer'");
  // Refused, the move creates no log for the earlier day.
  EXPECT_FALSE(ws_->log_manager()->log_exists(earlier));
  // Forced by the sixth argument, Build keeps its three hours on the earlier day as 08:00-11:00.
  r = move(*ws_, now(), kYesterday, 1, at(earlier, 8, 0), true, false);
  ASSERT_FALSE(r.failure) << r.failure->message;
  EXPECT_THAT(spans(earlier), ElementsAre("08:00-11:00 Build"));
  // Build is gone from yesterday, leaving only the moved Review's 23:30-24:00 part.
  EXPECT_THAT(spans(kYesterday), ElementsAre("23:30-24:00 Review"));
}

}  // namespace
}  // namespace quor::front
