/*
 * Checks the texts the front end prints and how they reach a terminal. Durations, clock times,
 * session descriptions and error messages are built from sessions and instants. output_line,
 * warning_line and Failure::line each turn a text into one output line. They first rewrite any
 * control characters by the visible_text rules, and only then add their own SGR style when writing
 * to a colour terminal. failure_of folds an error's context chain into the one-line message those
 * lines carry.
 */
#include "quor/front/texts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quor/front/terminal.hpp"
#include "support/log_fixtures.hpp"

namespace quor::front {
namespace {

using quor::testing::at;
using quor::testing::session;
using quor::testing::zone;
using std::chrono::seconds;

TEST(FrontTexts, DurationsRoundTowardZeroWithUnboundedHours) {
  struct Case {
    Nanos elapsed;
    const char* text;
  };
  // Minutes are truncated toward zero, and hours are not wrapped at 24: 100h 61s gives 100:01, and
  // 59.999999999 seconds still gives 0:00. A negative span keeps its sign even when it rounds to
  // no minutes, so -30s shows -0:00.
  for (const auto& c : std::vector<Case>{{seconds(0), "0:00"},
                                         {seconds(59), "0:00"},
                                         {seconds(5400), "1:30"},
                                         {seconds(100 * 3600 + 61), "100:01"},
                                         {seconds(-90), "-0:01"},
                                         {seconds(-30), "-0:00"},
                                         {Nanos(59'999'999'999), "0:00"}}) {
    EXPECT_EQ(duration_text(c.elapsed), c.text) << c.elapsed.count();
  }
}

TEST(FrontTexts, WhenTextNamesTodayYesterdayOrTheDate) {
  const auto* london = zone("Europe/London");
  CivilDate today(2025, 3, 4);
  // Today's instants show only the clock, the day before shows "yesterday", and anything earlier
  // shows the full date.
  EXPECT_EQ(when_text(at(today, 9, 5, london), today), "09:05");
  EXPECT_EQ(when_text(at(today.add_days(-1), 23, 59, london), today), "yesterday 23:59");
  EXPECT_EQ(when_text(at(CivilDate(2025, 3, 1), 0, 0, london), today), "2025-03-01 00:00");
  // The clock is read in the instant's own zone, not in UTC.
  auto tokyo = at(today, 8, 30, zone("Asia/Tokyo"));
  EXPECT_EQ(clock_text(tokyo), "08:30");
  EXPECT_EQ(clock_text(tokyo.in_zone(london)), "23:30");
}

TEST(FrontTexts, DescribeListsSetFieldsInOrderThenTrackers) {
  auto s = session("Write", at(CivilDate(2025, 3, 4), 9, 0, zone("UTC")));
  EXPECT_EQ(describe(s), "Write");
  EXPECT_EQ(named(s), "'Write'");
  s.impact = "acme:ship";
  s.role = "acme:engineer";
  s.mode = "";  // an empty value is not shown
  s.trackers = {"acme:PRJ-1", "PRJ-2"};
  // Fields come in a fixed order, role before impact even though impact was set first, then each
  // tracker under its own label.
  EXPECT_EQ(describe(s),
            "Write [role acme:engineer, impact acme:ship, tracker acme:PRJ-1, tracker PRJ-2]");
  s.title = "";
  // named quotes a title but shows an empty one as (untitled), unquoted.
  EXPECT_EQ(named(s), "(untitled)");
  EXPECT_EQ(describe(s).substr(0, 11), "(untitled) ");
}

TEST(FrontTexts, ContinueErrorQuotesTheTitleAsPythonReprDoes) {
  EXPECT_EQ(no_title_to_continue_error("Lunch"), "No session titled 'Lunch' to continue");
  EXPECT_EQ(no_title_to_continue_error("Bob's"), "No session titled \"Bob's\" to continue");
  // Quoting follows Python's repr: single quotes, switching to double only when the title holds a
  // single quote and no double one. When it holds both, single quotes with \' are used; backslash
  // and tab are escaped.
  EXPECT_EQ(no_title_to_continue_error("a'\"b\\\t"),
            "No session titled 'a\\'\"b\\\\\\t' to continue");
  // The message names the row asked for and either the range of rows there is or that the day is
  // empty.
  EXPECT_EQ(no_such_row_error(CivilDate(2025, 3, 4), "3", 0),
            "2025-03-04 has no session 3: it has no sessions (see quor day 2025-03-04)");
  EXPECT_EQ(no_such_row_error(CivilDate(2025, 3, 4), "3", 2),
            "2025-03-04 has no session 3: it has sessions 1 to 2 (see quor day 2025-03-04)");
}

TEST(FrontTerminal, StyledLinesOnATerminalOnlyWithColour) {
  struct Case {
    const char* style;
    bool terminal, colour;
    const char* line;
  };
  // Escapes are written only on a terminal with colour on, and an empty style writes none.
  for (const auto& c : std::vector<Case>{
           {"bold green", true, true, "\x1b[1;32mRun\x1b[0m\n"},
           {"green", true, true, "\x1b[32mRun\x1b[0m\n"},
           {"dim", true, true, "\x1b[2mRun\x1b[0m\n"},
           {"", true, true, "Run\n"},
           {"bold green", true, false, "Run\n"},
           {"bold green", false, false, "Run\n"},
       }) {
    EXPECT_EQ(output_line("Run", c.style, c.terminal, c.colour), c.line) << c.style;
  }
  // An empty text writes no escapes at all, just the newline.
  EXPECT_EQ(output_line("", "dim", true, true), "\n");
  // Style words map to codes joined with ';', with extra blanks ignored. An unknown word makes the
  // whole result nullopt.
  EXPECT_EQ(sgr_parameters("bold  red"), "1;31");
  EXPECT_EQ(sgr_parameters("blink"), std::nullopt);
}

TEST(FrontTerminal, TextFromElsewhereReachesNoTerminalAsControls) {
  // A title, a note or a server's reply: a sync may have brought it in.
  struct Case {
    std::string text, shown;
  };
  for (const auto& c : std::vector<Case>{
           {"plain \\ text é 日本", "plain \\ text é 日本"},
           {"a\x1b[2Kb", "a\\x1b[2Kb"},                       // clear the line
           {"\x1b]0;pwned\a", "\\x1b]0;pwned\\x07"},           // window title
           {"x\x1b[8mhidden", "x\\x1b[8mhidden"},             // invisible text
           {"a\rb\bc\x7f\n\t", "a\\rb\\x08c\\x7f\\n\\t"},
           {std::string("nul\0!", 5), "nul\\x00!"},
           {"\xc2\x9b" "2K", "\\u009b2K"},                      // the one-character CSI
           {"abc\xe2\x80\xae" "cba", "abc\\u202ecba"},         // right-to-left override
           {"\xe2\x81\xa6x\xe2\x81\xa9", "\\u2066x\\u2069"},   // isolates
           {"bad \xff\xc3 \xed\xa0\x80 \xc0\xaf", "bad \\xff\\xc3 \\xed\\xa0\\x80 \\xc0\\xaf"},
       }) {
    // C0 controls, DEL, C1 controls, bidirectional overrides and isolates, and bytes that are not
    // valid UTF-8 all become backslash escapes. Printable non-ASCII text passes through unchanged.
    EXPECT_EQ(visible_text(c.text), c.shown) << c.shown;
    // holds_control is true exactly when visible_text would change the text.
    EXPECT_EQ(holds_control(c.text), c.text != c.shown) << c.shown;
  }
  // Newline and tab stay as layout; other controls, including a trailing carriage return, are
  // escaped.
  EXPECT_EQ(visible_lines("one\n\ttwo\x1b[2K\r"), "one\n\ttwo\\x1b[2K\\r");
  // For review, a byte the file holds is told from the text "\x1b" it may also hold.
  EXPECT_EQ(marked_lines("s = '\\x1b'  #\x1b[2K\n"), "s = '\\x1b'  #\u27e6\\x1b\u27e7[2K\n");
}

TEST(FrontTerminal, EveryLineWriterShowsControlsAndSendsOnlyItsOwnColour) {
  // The text's own escapes are shown, and the writer's one style wraps the result.
  EXPECT_EQ(output_line("a\x1b[31mb\rc", "", false, false), "a\\x1b[31mb\\rc\n");
  EXPECT_EQ(output_line("a\x1b]0;x\ab", "green", true, true),
            "\x1b[32ma\\x1b]0;x\\x07b\x1b[0m\n");
  // Warnings are yellow on a colour terminal and bare elsewhere.
  EXPECT_EQ(warning_line("late\x1b[2K", true, true), "\x1b[33mlate\\x1b[2K\x1b[0m\n");
  EXPECT_EQ(warning_line("late", false, true), "late\n");
  EXPECT_EQ(Failure{"bad \x1b[8mreply"}.line(), "Error: bad \\x1b[8mreply\n");
  // Colour is wanted on a terminal with an empty second argument, not with "1", and not off a
  // terminal.
  EXPECT_TRUE(colour_wanted(true, ""));
  EXPECT_FALSE(colour_wanted(true, "1"));
  EXPECT_FALSE(colour_wanted(false, nullptr));
}

TEST(FrontTerminal, AFailureIsOneLineWithItsInnermostCause) {
  Error error("Failed to write log for 2025-03-04");
  error.context("outer\nline");
  EXPECT_EQ(failure_of(Error("No active session to stop")).message, "No active session to stop");
  // The context comes first, joined to the cause by ": ", and newlines in it are turned to blanks.
  EXPECT_EQ(failure_of(error).message, "outer line: Failed to write log for 2025-03-04");
  Error repeated("disk full");
  repeated.context("Failed to write: disk full");
  // A context that already contains the cause's text is shown alone, so "disk full" is not
  // repeated.
  EXPECT_EQ(failure_of(repeated).message, "Failed to write: disk full");
  EXPECT_EQ(failure_of(repeated).line(), "Error: Failed to write: disk full\n");
  // Internal failures get their own prefix after "Error: ".
  EXPECT_EQ(internal_failure_of("boom").line(), "Error: internal error: boom\n");
  EXPECT_EQ(failure_of(repeated).exit_code, 1);
}

}  // namespace
}  // namespace quor::front
