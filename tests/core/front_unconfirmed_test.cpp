/*
 * Checks the unconfirmed mark. `marked_note` and `unmarked_note` add it to and take it off a
 * session's note. `start` marks each day's part of a session that ran past the long-session
 * threshold, and tells how to keep it or give its end. `confirm` and a new stop time take the mark
 * off, and `continue_` does not copy it. `unconfirmed_problems` and `day_table` report what stays
 * marked. The expected texts show `kToday` as 2025-03-04.
 */
#include "quor/front/unconfirmed.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quor/front/day_view.hpp"
#include "quor/front/recording.hpp"
#include "support/front_ledger.hpp"

namespace quor::front {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using quor::testing::kToday;

const CivilDate kYesterday = kToday.add_days(-1);
// Kept as a `std::string` so that cases can join it to notes with `+`.
const std::string kMark(kUnconfirmedMark);

class FrontUnconfirmedTest : public quor::testing::FrontLedgerTest {
 protected:
  // "Plan" started yesterday at 16:00 and carried over into today.
  void plan_left_running() {
    // Now is set to yesterday first, so the running session is stored in yesterday's log.
    set_now(kYesterday, 16, 0);
    put(kYesterday, {running("Plan", kYesterday, 16, 0)});
    set_now(kToday, 9, 0);
    // Reading today's log after moving now to 09:00 carries the running session over. Yesterday
    // then holds one part and today another, as the notes checked later show.
    ASSERT_TRUE(ws_->log_manager()->get_log(kToday).has_value());  // carries it over
  }
  // Each session's note for the day, in the day's order. `nullopt` is a session with no note.
  std::vector<std::optional<std::string>> notes(CivilDate date) const {
    std::vector<std::optional<std::string>> out;
    for (const Session& s : day(date)) out.push_back(s.note);
    return out;
  }
};

// The mark follows a note after one space, stands alone for a missing or empty note, and is not
// added twice.
TEST(UnconfirmedMark, IsAddedAfterANoteAndTakenOffLeavingItAsItWas) {
  struct Case {
    std::optional<std::string> note;
    std::string marked;
  };
  for (const auto& c : std::vector<Case>{{std::nullopt, kMark},
                                         {"", kMark},
                                         {"draft", "draft " + kMark},
                                         {"draft " + kMark, "draft " + kMark}}) {
    EXPECT_EQ(marked_note(c.note), c.marked);
    Session s;
    s.note = c.marked;
    EXPECT_TRUE(is_unconfirmed(s));
    // "draft" is five characters, so `substr(0, 5)` is the note without its mark. A missing or
    // empty note unmarks to `nullopt`.
    auto plain = c.note && !c.note->empty() ? c.note->substr(0, 5) : std::optional<std::string>();
    EXPECT_EQ(unmarked_note(c.marked), plain) << c.marked;
  }
  // A note of this text does not count as marked.
  Session s;
  s.note = "[unconfirmed]";
  EXPECT_FALSE(is_unconfirmed(s));
}

// The forgotten stop of the issue: each day's part is marked, the new
// session is not, and the start says how to keep it or end it.
TEST_F(FrontUnconfirmedTest, StartMarksEveryPartOfASessionThatRanTooLong) {
  // Plan ran from 16:00 yesterday to 09:00 today, 17 hours. Both days' parts get the mark, while
  // the new session "Next" has no note.
  plan_left_running();
  set_now(kToday, 9, 0);
  FrontResult r = start(*ws_, now(), StartValues{.title = "Next"}, false);
  ASSERT_FALSE(r.failure);
  // The stop line has no colour prefix and the start line is green.
  EXPECT_THAT(texts(r), ElementsAre("|Stopped Plan after 17:00", "green|Started Next at 09:00"));
  EXPECT_THAT(notes(kYesterday), ElementsAre(kMark));
  EXPECT_THAT(notes(kToday), ElementsAre(kMark, std::nullopt));
  // The first line suggests a stop time for the forgotten stop. The second says how to keep the
  // session or end it, pointing back at that suggestion.
  EXPECT_THAT(r.err, ElementsAre("Plan has been running for 17:00; if you forgot to stop, quor "
                                 "stop --at 'yesterday 18:00'",
                                 "'Plan' is not billed until confirmed: keep it as it is with quor "
                                 "confirm 2025-03-04 1, or give its end with the quor stop --at "
                                 "above"));
}

// `open` reopens the ledger per case. With no config, 11 hours is not marked and 13 is. With a
// threshold of 2 or 4 hours, a 3-hour run is marked only under 2. An existing note keeps its text,
// with the mark after it.
TEST_F(FrontUnconfirmedTest, OnlyASessionPastTheThresholdIsMarked) {
  struct Case {
    const char* config;
    int hours_run;
    bool marked;
  };
  for (const auto& c : std::vector<Case>{{"", 11, false},
                                         {"", 13, true},
                                         {"long_session_hours = 2\n", 3, true},
                                         {"long_session_hours = 4\n", 3, false}}) {
    open(c.config);
    set_now(kToday, 8, 0);
    Session running_one = running("Mail", kToday, 8, 0);
    running_one.note = "inbox";
    put(kToday, {running_one});
    set_now(kToday, 8 + c.hours_run, 0);
    FrontResult r = start(*ws_, now(), StartValues{.title = "Next"}, false);
    ASSERT_FALSE(r.failure);
    EXPECT_EQ(day(kToday).front().note, c.marked ? "inbox " + kMark : "inbox") << c.hours_run;
    if (c.marked) {
      // A session that stayed within one day is told to use `modify --end` instead of `stop --at`.
      EXPECT_EQ(r.err.back(),
                "'Mail' is not billed until confirmed: keep it as it is with quor confirm "
                "2025-03-04 1, or give its end with quor modify 2025-03-04 1 --end HH:MM");
    }
  }
}

TEST_F(FrontUnconfirmedTest, ConfirmKeepsEveryPartAndRefusesASessionNotMarked) {
  plan_left_running();
  start(*ws_, now(), StartValues{.title = "Next"}, false);
  // Confirming today's carried part, session 1, keeps it as work from 00:00 to 09:00 and takes the
  // mark off yesterday's part too.
  FrontResult r = confirm(*ws_, now(), kToday, 1);
  ASSERT_FALSE(r.failure);
  EXPECT_THAT(texts(r), ElementsAre("green|Confirmed session 1 of 2025-03-04: 'Plan', "
                                    "00:00-09:00 is kept as work"));
  EXPECT_THAT(r.changes, ElementsAre("confirm 2025-03-04 00:00 Plan"));
  EXPECT_THAT(notes(kYesterday), ElementsAre(std::nullopt));
  EXPECT_THAT(notes(kToday), ElementsAre(std::nullopt, std::nullopt));
  // With the marks gone, confirming yesterday's part has nothing to confirm and fails.
  FrontResult again = confirm(*ws_, now(), kYesterday, 1);
  ASSERT_TRUE(again.failure);
  EXPECT_EQ(again.failure->message,
            "Session 1 of 2025-03-03 was not closed by a start after running long: nothing to "
            "confirm");
}

// Confirming the first day's part reaches the later one, a new end takes
// the mark off, and continue does not carry it into a new session.
TEST_F(FrontUnconfirmedTest, TheMarkGoesWithANewEndAndStaysOutOfAContinuedSession) {
  plan_left_running();
  start(*ws_, now(), StartValues{.title = "Next"}, false);
  set_now(kToday, 9, 30);
  // The new session continued from "Plan" starts with no note, so the mark does not carry into it.
  ASSERT_FALSE(continue_(*ws_, now(), std::string("Plan"), false).failure);
  EXPECT_EQ(day(kToday).back().note, std::nullopt);
  // Giving the forgotten stop as 18:00 yesterday ends Plan there and takes its mark off.
  ASSERT_FALSE(stop_at(*ws_, now(), at(kYesterday, 18, 0), false).failure);
  EXPECT_THAT(notes(kYesterday), ElementsAre(std::nullopt));
  EXPECT_EQ(day(kYesterday).front().end, at(kYesterday, 18, 0));
}

TEST_F(FrontUnconfirmedTest, ProblemsNameTheFixAndOnlyTheSheetsOwnSessions) {
  Session plan = closed("Plan", kYesterday, 16, 0, 23, 0);
  plan.note = kMark;
  Session other = closed("Other", kYesterday, 23, 0, 23, 30);
  // "Plan" is passed second, yet it is named session 1 because it starts first.
  Log log(kYesterday, quor::testing::zone("Europe/London"), {other, plan});
  EXPECT_THAT(unconfirmed_problems(log),
              ElementsAre("2025-03-03 session 1, 16:00-23:00 'Plan', was closed by the next "
                          "start: not billed until confirmed. Give its end (quor modify "
                          "2025-03-03 1 --end HH:MM, or quor stop --at 'DAY HH:MM' for one "
                          "carried past midnight) or keep it (quor confirm 2025-03-03 1)"));
  std::vector<Session> others_sheet{other};
  // Limited to the sessions of another sheet, Plan's mark is not reported.
  EXPECT_THAT(unconfirmed_problems(log, std::span<const Session>(others_sheet)), IsEmpty());
  // The extra "unconfirmed" column shows "yes" for Plan, in row 0, and is empty for Other.
  DayTable table = day_table(log, std::nullopt);
  EXPECT_THAT(table.fields, ElementsAre("unconfirmed"));  // the note holds only the mark
  EXPECT_EQ(table.rows[0].back(), "yes");
  EXPECT_EQ(table.rows[1].back(), "");
  EXPECT_THAT(table.unconfirmed,
              ElementsAre("2025-03-03 session 1, 16:00-23:00 'Plan', is unconfirmed: the next "
                          "start closed it, and it is not billed until confirmed (quor confirm "
                          "2025-03-03 1)"));
}

}  // namespace
}  // namespace quor::front
