/*
 * Checks how typed dates are read against a fixed today. `typed_date_refusal` refuses numeric
 * dates whose day and month could swap, and leaves everything else to the reader. `read_day` and
 * `read_time` take the forms that pass and fail on the forms it refuses. `read_period` turns
 * words, ISO weeks, months and years into a first and last day. The `refusal` helper cuts each
 * refusal down to its outermost message, or to "" when the text may be read.
 */
#include "quor/front/typed_dates.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quor/utils/strings.hpp"
#include "support/log_fixtures.hpp"
#include "support/memory_storage.hpp"

namespace quor::front {
namespace {

using quor::testing::at;
using quor::testing::FailsWith;
using quor::testing::FailsWithCode;
using quor::testing::zone;

// Relative words resolve from this day. "last week" gives 7 to 13 December and "this week" gives
// 14 to 20, so weeks start on Monday. Texts with no year or a two-digit year ("1/2", "3/4/26")
// land in 2026.
const CivilDate kToday(2026, 12, 14);  // a Monday

std::string refusal(std::string_view text) {
  // An empty result means the text may be read, and the helper returns "" for it.
  auto why = typed_date_refusal(text, kToday);
  if (!why) return "";
  // Every refusal must carry `invalid_input`. The text is streamed so that a failure names the
  // case.
  EXPECT_EQ(why->code(), ErrorCode::invalid_input) << text;
  return why->outermost();
}

TEST(FrontTypedDates, NumericDatesWhoseDayAndMonthCouldSwapAreRefused) {
  struct Case {
    const char* text;
    const char* refused;  // "" when the text may be read
  };
  // Shared middle of each expected ambiguity message, between the quoted text and its two
  // readings.
  const std::string here = "is ambiguous: write the date as YYYY-MM-DD, here ";
  // "13/04/2026" and "29/02/2028" pass because only the day-first reading is a date. "4/4/2026"
  // passes because both readings are the same day. ISO forms, words and "yesterday" are left to
  // the reader.
  for (const auto& c : std::vector<Case>{
           {"03/04/2026", "2026-04-03 (3 April) or 2026-03-04 (4 March)"},
           {"03-04-2026", "2026-04-03 (3 April) or 2026-03-04 (4 March)"},
           {"3/4/26", "2026-04-03 (3 April) or 2026-03-04 (4 March)"},
           {"12.01.2026", "2026-01-12 (12 January) or 2026-12-01 (1 December)"},
           {"1/2", "2026-02-01 (1 February) or 2026-01-02 (2 January)"},  // today's year
           {"3 / 4 / 2026", "2026-04-03 (3 April) or 2026-03-04 (4 March)"},
           {"29/02/2028", ""},  // only day first is a date
           {"13/04/2026", ""},
           {"4/4/2026", ""},  // the same day either way
           {"2026-04-03", ""},
           {"2026/04/03", ""},
           {"2026-04-03 09:00", ""},
           {"3 April", ""},
           {"yesterday 17:00", ""},
           {"10:03/04", ""},  // a clock time, then no date the reader takes
           {"1/2/3/4", ""},   // no date at all: the reader says so
           {"3/4/123", ""},
       }) {
    // An empty `refused` expects "". Otherwise the message is the quoted text, `here`, and the two
    // readings with day-first listed first, e.g. "'03/04/2026' is ambiguous: ..., here 2026-04-03
    // (3 April) or 2026-03-04 (4 March)".
    std::string expected = *c.refused ? format("'{}' {}{}", c.text, here, c.refused) : "";
    EXPECT_EQ(refusal(c.text), expected) << c.text;
  }
}

// Only the date token is quoted, with any clock time around it left out. "27" becomes 2027. When
// only one reading is a date the message names the missing month. When neither reading is a date
// the message gives only the form to use.
TEST(FrontTypedDates, TheRefusalNamesTheDatePartAndEveryReadingThatExists) {
  EXPECT_EQ(refusal("track 12/01/2026 09:00"),
            "'12/01/2026' is ambiguous: write the date as YYYY-MM-DD, here 2026-01-12 (12 "
            "January) or 2026-12-01 (1 December)");
  EXPECT_EQ(refusal("09:00 5.6.27"),
            "'5.6.27' is ambiguous: write the date as YYYY-MM-DD, here 2027-06-05 (5 June) or "
            "2027-05-06 (6 May)");
  // Month-first would need month 13, so the message keeps the one reading, 13 April.
  EXPECT_EQ(refusal("04/13/2026"),
            "'04/13/2026' has no month 13: write the date as YYYY-MM-DD, here 2026-04-13 (13 "
            "April)");
  // No month 31 exists either way, so no reading is offered.
  EXPECT_EQ(refusal("31/31"), "'31/31' is not a date: write dates as YYYY-MM-DD");
}

// The forms the refusal lets through must read to these days. An ambiguous date must fail here as
// well, with the same code.
TEST(FrontTypedDates, DaysAndTimesReadAsTheModuleReadsThem) {
  const auto* london = zone("Europe/London");
  struct Case {
    const char* text;
    CivilDate day;
  };
  for (const auto& c : std::vector<Case>{{"2026-04-03", {2026, 4, 3}},
                                         {"3 April", {2026, 4, 3}},
                                         {"april 3rd", {2026, 4, 3}},
                                         {"13/4", {2026, 4, 13}}}) {
    // `london` is the zone passed alongside the date and today.
    auto day = read_day(c.text, kToday, london);
    ASSERT_TRUE(day) << c.text;
    EXPECT_EQ(*day, c.day) << c.text;
  }
  // Empty text stands for today.
  EXPECT_EQ(read_day("", kToday, london), kToday);
  EXPECT_EQ(read_day("yesterday", kToday, london), kToday.add_days(-1));
  // The refusal reaches `read_day` too, rather than it picking one reading.
  EXPECT_THAT(read_day("03/04/2026", kToday, london), FailsWithCode(ErrorCode::invalid_input));
  EXPECT_THAT(read_day("fortnight", kToday, london), FailsWithCode(ErrorCode::invalid_input));

  // `now` is noon of today in London. 14 December has no repeated clock times there, so
  // `RepeatedTime::first` does not change the answer.
  auto now = at(kToday, 12, 0, london);
  auto nine = read_time("9:00", kToday, now, RepeatedTime::first);
  ASSERT_TRUE(nine);
  EXPECT_EQ(*nine, at(kToday, 9, 0, london));
  // Accepted because month-first would need month 14, leaving only 14 December.
  EXPECT_TRUE(read_time("14/12/2026 9:00", kToday, now, RepeatedTime::first).has_value());
  // The failure carries the same message `typed_date_refusal` gives for the date part.
  EXPECT_THAT(read_time("12/01/2026 9:00", kToday, now, RepeatedTime::first),
              FailsWith("'12/01/2026' is ambiguous: write the date as YYYY-MM-DD, here "
                        "2026-01-12 (12 January) or 2026-12-01 (1 December)"));
}

// Case, extra spaces, a lower-case "w", and a single-digit week or month are all accepted.
// "2026-W53" runs into 2027. February 2024 ends on the 29th. A single day is a one-day range.
TEST(FrontTypedDates, PeriodsInWordsWeeksMonthsYearsAndDays) {
  struct Case {
    const char* text;
    CivilDate first;
    CivilDate last;
  };
  for (const auto& c : std::vector<Case>{
           {"today", kToday, kToday},
           {"  Last   Week ", {2026, 12, 7}, {2026, 12, 13}},
           {"this week", {2026, 12, 14}, {2026, 12, 20}},
           {"last month", {2026, 11, 1}, {2026, 11, 30}},
           {"this year", {2026, 1, 1}, {2026, 12, 31}},
           {"2026-W53", {2026, 12, 28}, {2027, 1, 3}},
           {"2024-w1", {2024, 1, 1}, {2024, 1, 7}},
           {"2024-02", {2024, 2, 1}, {2024, 2, 29}},
           {"2025-1", {2025, 1, 1}, {2025, 1, 31}},
           {"2023", {2023, 1, 1}, {2023, 12, 31}},
           {"3 April", {2026, 4, 3}, {2026, 4, 3}},
       }) {
    // Read in UTC, so no zone offset affects the day boundaries.
    auto range = read_period(c.text, kToday, utc_zone());
    // The streamed error is evaluated only if the assertion fails, so `error()` is reached only
    // when there is no range.
    ASSERT_TRUE(range) << c.text << ": " << range.error().full_text();
    EXPECT_EQ(range->first, c.first) << c.text;
    EXPECT_EQ(range->last, c.last) << c.text;
  }
}

// 2025 has only 52 ISO weeks and 2026 has 53, so W53 and W0 are refused with that year's range.
// Month 13 and year 0000 are refused. Unknown words list `kPeriodForms`. An ambiguous date gets
// today's year in its readings.
TEST(FrontTypedDates, PeriodsThatDoNotReadSayWhy) {
  struct Case {
    const char* text;
    std::string message;
  };
  for (const auto& c : std::vector<Case>{
           {"2025-w53", "'2025-W53' is not a week: 2025 has weeks W01 to W52"},
           {"2026-W0", "'2026-W0' is not a week: 2026 has weeks W01 to W53"},
           {"2025-13", "'2025-13' has no month 13"},
           {"0000", "'0000' is not a year"},
           {"fortnight", format("'fortnight' is not a period: use {}", kPeriodForms)},
           {"03/04", "'03/04' is ambiguous: write the date as YYYY-MM-DD, here 2026-04-03 (3 "
                     "April) or 2026-03-04 (4 March)"},
       }) {
    auto range = read_period(c.text, kToday, utc_zone());
    // Each failure must give its exact message and also the `invalid_input` code.
    EXPECT_THAT(range, FailsWith(c.message)) << c.text;
    EXPECT_THAT(range, FailsWithCode(ErrorCode::invalid_input)) << c.text;
  }
}

}  // namespace
}  // namespace quor::front
