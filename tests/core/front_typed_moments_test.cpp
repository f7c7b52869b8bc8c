/*
 * Checks `read_moment`, which turns typed text into an instant, always in London with now at noon
 * of `kToday`. The `read` helper prints the result as local time with its offset plus any
 * warnings, or "error: " with the outermost message. `MomentOptions` is built positionally. Its
 * first field is the day a bare time falls on, its second lets 24:00 be read, and its third takes
 * the later of a repeated time. `wall_clock_on` is also called directly, for skipped times and
 * seconds.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quor/front/typed_dates.hpp"
#include "quor/utils/time_text.hpp"
#include "support/log_fixtures.hpp"
#include "support/memory_storage.hpp"

namespace quor::front {
namespace {

using quor::testing::at;
using quor::testing::FailsWith;
using quor::testing::zone;

const TimeZone* london() { return zone("Europe/London"); }

const CivilDate kToday(2026, 12, 14);  // a Monday
const CivilDate kBack(2026, 10, 25);   // London's clocks go back at 02:00 to 01:00
const CivilDate kForward(2026, 3, 29);  // and forward at 01:00 to 02:00

// "YYYY-MM-DD HH:MM+offset" of what `text` reads as, with its warnings after
// " | ", or the error's message.
std::string read(std::string_view text, MomentOptions options = {}) {
  // Every text is read with today fixed and now at 12:00 London time.
  auto moment = read_moment(text, kToday, at(kToday, 12, 0, london()), options);
  if (!moment) return "error: " + moment.error().outermost();
  // `%z` shows +0000 in winter and +0100 in summer, so the offset shows which side of a clock
  // change a moment fell on.
  std::string out = format_local(moment->at, "%Y-%m-%d %H:%M%z");
  for (const auto& warning : moment->warnings) out += " | " + warning;
  return out;
}

TEST(FrontTypedMoments, ClockTimesDaysAndBothTogether) {
  struct Case {
    const char* text;
    MomentOptions options;
    const char* read;
  };
  // A bare time falls on Friday the 11th. "today" and "10 minutes ago" still count from `kToday`
  // and now: noon minus 10 gives 11:50 on the 14th.
  MomentOptions on_friday{CivilDate(2026, 12, 11)};
  // The `true` lets 24:00 be read, as midnight at the end of the day: Friday 24:00 becomes
  // 2026-12-12 00:00.
  MomentOptions end_on_friday{CivilDate(2026, 12, 11), true};
  // With no day given, "friday" is the Friday before Monday the 14th. April dates get +0100
  // because London is on summer time then.
  for (const auto& c : std::vector<Case>{
           {"9:30", {}, "2026-12-14 09:30+0000"},
           {"9:30", on_friday, "2026-12-11 09:30+0000"},  // a bare time is on the day given
           {"9 pm", on_friday, "2026-12-11 21:00+0000"},
           {"noon", on_friday, "2026-12-11 12:00+0000"},
           {"today 9:30", on_friday, "2026-12-14 09:30+0000"},
           {"10 minutes ago", on_friday, "2026-12-14 11:50+0000"},
           {"yesterday 17:00", {}, "2026-12-13 17:00+0000"},
           {"friday 5 pm", {}, "2026-12-11 17:00+0000"},
           {"2026-12-01 22:00", {}, "2026-12-01 22:00+0000"},
           {"3 April 07:00", {}, "2026-04-03 07:00+0100"},
           {"13/04/2026 07:00", {}, "2026-04-13 07:00+0100"},
           {"yesterday", {}, "2026-12-13 00:00+0000"},  // a day alone is its first instant
           {"24:00", end_on_friday, "2026-12-12 00:00+0000"},
           {"yesterday 24:00", {std::nullopt, true}, "2026-12-14 00:00+0000"},
       }) {
    EXPECT_EQ(read(c.text, c.options), c.read) << c.text;
  }
}

TEST(FrontTypedMoments, TimesTheClocksSkipOrRepeat) {
  // `back` takes the first of a repeated 01:15, and `back_later` takes the second.
  MomentOptions back{kBack}, back_later{kBack, false, true};
  // The first 01:15 is still on summer time (+0100). The warning points to --later for the second.
  EXPECT_EQ(read("01:15", back),
            "2026-10-25 01:15+0100 | 2026-10-25 01:15 happens twice in Europe/London: took the "
            "first, at UTC+01:00; add --later for the second");
  // The second 01:15 comes after the clocks go back, so it is at +0000, and the warning offers no
  // flag.
  EXPECT_EQ(read("2026-10-25 01:15", back_later),
            "2026-10-25 01:15+0000 | 2026-10-25 01:15 happens twice in Europe/London: took the "
            "second, at UTC+00:00");
  // 01:30 falls in the hour skipped when the clocks go forward, so it is an error, not a moved
  // time.
  EXPECT_EQ(read("2026-03-29 01:30"),
            "error: '2026-03-29 01:30': 2026-03-29 01:30 does not exist in Europe/London (the "
            "clocks skip it)");
  // A date alone is its midnight, which comes before the 01:00 jump, so it reads fine at +0000.
  EXPECT_EQ(read("2026-03-29"), "2026-03-29 00:00+0000");
  // The quoted text is shown as given ("01:30:15"), while the missing wall time is named to the
  // minute.
  auto skipped = wall_clock_on(kForward, {1, 30, 15}, london(), "01:30:15", false);
  EXPECT_THAT(skipped, FailsWith("'01:30:15': 2026-03-29 01:30 does not exist in Europe/London "
                                 "(the clocks skip it)"));
  // The seconds go into the instant even though the quoted text says only "09:00". The formatted
  // seconds show nanoseconds.
  auto seconds = wall_clock_on(kToday, {9, 0, 15}, london(), "09:00", false);
  ASSERT_TRUE(seconds);
  EXPECT_EQ(format_local(seconds->at, "%H:%M:%S"), "09:00:15.000000000");
}

TEST(FrontTypedMoments, AmbiguousDatesAndUnreadableTextsAreRefused) {
  EXPECT_EQ(read("12/01/2026 09:00"),
            "error: '12/01/2026' is ambiguous: write the date as YYYY-MM-DD, here 2026-01-12 "
            "(12 January) or 2026-12-01 (1 December)");
  // An ambiguous date is refused even when 24:00 would be allowed.
  EXPECT_EQ(read("03-04-2026 24:00", {std::nullopt, true}),
            "error: '03-04-2026' is ambiguous: write the date as YYYY-MM-DD, here 2026-04-03 "
            "(3 April) or 2026-03-04 (4 March)");
  // Without the end option, 24:00 gets the same general message as any unreadable text.
  EXPECT_EQ(read("24:00"),  // only an end may be at 24:00
            "error: cannot read '24:00' as a time: write \"9:30\", \"9am\", \"yesterday "
            "17:00\" or \"2026-12-01 22:00\"");
  EXPECT_EQ(read("teatime"),
            "error: cannot read 'teatime' as a time: write \"9:30\", \"9am\", \"yesterday "
            "17:00\" or \"2026-12-01 22:00\"");
}

}  // namespace
}  // namespace quor::front
