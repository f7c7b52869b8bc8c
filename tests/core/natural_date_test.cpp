/*
 * Tests the natural-language date and time reader against a fixed reference of Tuesday 4 March
 * 2025, 10:15 in London. `parse_natural_instant` reads text relative to a reference instant.
 * `parse_natural_date` reduces input to a calendar day by reading against that day's midnight, and
 * `parse_natural_datetime` only accepts results on the given day, in the zone of `now`. Date-only
 * forms resolve to midnight, relative shifts keep the reference's clock time, and clock times that
 * the zone skips or repeats are refused unless a `RepeatedTime` choice picks one of a repeated
 * pair.
 */
#include "quor/utils/natural_date.hpp"

#include <gtest/gtest.h>

#include "quor/utils/time_text.hpp"
#include "quor/utils/time_zone.hpp"
#include "support/memory_storage.hpp"

namespace quor {
namespace {

using namespace std::chrono_literals;
using testing::FailsWith;

const quor::TimeZone* zone(const char* name) { return find_time_zone(name); }

// Tuesday 4 March 2025, 10:15 in London (GMT).
ZonedInstant reference(CivilDate day = {2025, 3, 4}, int hour = 10, int minute = 15,
                       const char* zone_name = "Europe/London") {
  // Dereferences without checks, so callers must give a clock time that exists exactly once in the
  // zone.
  return *unique_instant(zone(zone_name), *make_local_time(day, hour, minute));
}

std::string local_text(const Result<ZonedInstant>& read) {
  // Folds success and failure into one string, so each table row needs a single comparison.
  if (!read) return "error: " + read.error().full_text();
  return format_local_datetime(read->local_time()) + " " + std::string(read->zone_name());
}

TEST(NaturalDate, ReadsEveryListedForm) {
  struct Case {
    const char* text;
    const char* local;  // in Europe/London
  };
  // From a Tuesday: a bare weekday looks back and includes today ("tuesday" is 4 March), "last"
  // steps strictly back (25 Feb), "next" moves forward, and "this friday" resolves to the past
  // Friday. Numeric dates are day first ("3/8/2025" is 3 August), and a missing year takes the
  // reference year.
  for (const Case& c : std::initializer_list<Case>{
           {"2025-08-03", "2025-08-03 00:00:00"},
           {"2025/8/3", "2025-08-03 00:00:00"},
           {"today", "2025-03-04 00:00:00"},
           {"Yesterday", "2025-03-03 00:00:00"},
           {" TOMORROW ", "2025-03-05 00:00:00"},
           {"monday", "2025-03-03 00:00:00"},
           {"tuesday", "2025-03-04 00:00:00"},
           {"last tuesday", "2025-02-25 00:00:00"},
           {"Last Monday", "2025-03-03 00:00:00"},
           {"next tuesday", "2025-03-11 00:00:00"},
           {"next wed", "2025-03-05 00:00:00"},
           {"this friday", "2025-02-28 00:00:00"},
           {"April 1", "2025-04-01 00:00:00"},
           {"apr 1st, 2024", "2024-04-01 00:00:00"},
           {"1 April", "2025-04-01 00:00:00"},
           {"1st of sept 2026", "2026-09-01 00:00:00"},
           {"3/8/2025", "2025-08-03 00:00:00"},
           {"3.8.25", "2025-08-03 00:00:00"},
           {"03-08-2025", "2025-08-03 00:00:00"},
           {"31/12", "2025-12-31 00:00:00"},
           {"2 days ago", "2025-03-02 10:15:00"},
           {"an hour ago", "2025-03-04 09:15:00"},
           {"2 hours ago", "2025-03-04 08:15:00"},
           {"30 minutes ago", "2025-03-04 09:45:00"},
           {"45 secs ago", "2025-03-04 10:14:15"},
           {"in 3 weeks", "2025-03-25 10:15:00"},
           {"in 1 month", "2025-04-04 10:15:00"},
           {"2 years ago", "2023-03-04 10:15:00"},
           {"a day from now", "2025-03-05 10:15:00"},
           {"09:30", "2025-03-04 09:30:00"},
           {"14:30:15", "2025-03-04 14:30:15"},
           {"3pm", "2025-03-04 15:00:00"},
           {"3 PM", "2025-03-04 15:00:00"},
           {"3:15pm", "2025-03-04 15:15:00"},
           {"3 p.m.", "2025-03-04 15:00:00"},
           {"12am", "2025-03-04 00:00:00"},
           {"12pm", "2025-03-04 12:00:00"},
           {"noon", "2025-03-04 12:00:00"},
           {"midnight", "2025-03-04 00:00:00"},
           {"yesterday 14:30", "2025-03-03 14:30:00"},
           {"2025-08-03T09:30", "2025-08-03 09:30:00"},
           {"April 1 at 3pm", "2025-04-01 15:00:00"},
           {"3pm yesterday", "2025-03-03 15:00:00"},
           {"last monday, 9am", "2025-03-03 09:00:00"},
           {"now", "2025-03-04 10:15:00"},
       }) {
    EXPECT_EQ(local_text(parse_natural_instant(c.text, reference())),
              std::string(c.local) + " Europe/London")
        << c.text;
  }
}

TEST(NaturalDate, CalendarShiftsClampMonthEndsAndStepOverGaps) {
  // Thirty-one January plus a month clamps to the last day of February.
  EXPECT_EQ(local_text(parse_natural_instant("in 1 month", reference({2025, 1, 31}))),
            "2025-02-28 10:15:00 Europe/London");
  // 01:30 on 30 March does not exist in London: a computed time moves past the gap.
  EXPECT_EQ(local_text(parse_natural_instant("in 1 day", reference({2025, 3, 29}, 1, 30))),
            "2025-03-30 02:30:00 Europe/London");
  // Midnight on 30 March lies before the gap, so it is kept as is.
  EXPECT_EQ(local_text(parse_natural_instant("1 day ago", reference({2025, 3, 31}, 0, 0))),
            "2025-03-30 00:00:00 Europe/London");
}

TEST(NaturalDate, NamesWhatItDidNotUnderstand) {
  struct Case {
    const char* text;
    ZonedInstant ref;
    const char* message;
  };
  // Two-digit minutes are required ("9:5" fails here even though log files accept it); a non-ASCII
  // character or stray symbol is named on its own; "last" or a bare number lacks a unit; and
  // shifts or years beyond the clock range, as well as skipped or repeated clock times, are
  // refused by default.
  for (const Case& c : std::initializer_list<Case>{
           {"next blursday", reference(), "did not understand 'blursday' in 'next blursday'"},
           {"today today", reference(), "did not understand 'today' in 'today today'"},
           {"last", reference(), "incomplete date or time: 'last'"},
           {"15", reference(), "incomplete date or time: '15'"},
           {"2 days", reference(), "incomplete date or time: '2 days'"},
           {"in 2 days ago", reference(), "did not understand 'ago' in 'in 2 days ago'"},
           {"9:5", reference(), "did not understand '5' in '9:5'"},
           {"héllo", reference(), "did not understand 'é'"},
           {"9 @ 5", reference(), "did not understand '@'"},
           {"", reference(), "nothing to read"},
           {"25:00", reference(), "time out of range in '25:00'"},
           {"10:60", reference(), "time out of range in '10:60'"},
           {"13pm", reference(), "hour 13 out of range in '13pm'"},
           {"2025-02-30", reference(), "invalid date 2025-2-30 in '2025-02-30'"},
           {"31/2", reference(), "invalid date 2025-2-31 in '31/2'"},
           {"1234567890 days ago", reference(), "number too long: '1234567890'"},
           {"999999999 years ago", reference(), "date out of range: '999999999 years ago'"},
           {"999999999 hours ago", reference(), "date out of range: '999999999 hours ago'"},
           {"9999-01-01", reference(), "date out of range: '9999-01-01'"},
           {"01:30", reference({2025, 3, 30}, 12, 0),
            "01:30 does not exist on 2025-03-30 in Europe/London"},
           {"01:30", reference({2025, 10, 26}, 12, 0),
            "01:30 occurs twice on 2025-10-26 in Europe/London"},
           {"2:30am", reference({2025, 3, 9}, 12, 0, "America/New_York"),
            "02:30 does not exist on 2025-03-09 in America/New_York"},
       }) {
    EXPECT_THAT(parse_natural_instant(c.text, c.ref), FailsWith(c.message)) << c.text;
  }
}

// A clock time the clocks show twice reads as the first or second of the two
// when the caller asks; a skipped one stays refused either way.
TEST(NaturalDate, ARepeatedTimeReadsAsTheOneChosen) {
  ZonedInstant back_night = reference({2025, 10, 26}, 12, 0);
  // Appends the UTC offset in whole hours after a plus sign, which fits the non-negative London
  // offsets used here.
  auto utc_offset = [](const Result<ZonedInstant>& read) -> std::string {
    if (!read) return "error: " + read.error().full_text();
    return local_text(read) + " +" + std::to_string(read->utc_offset().count() / 3600);
  };
  // On 26 October 01:30 occurs twice; `first` gives the summer-time reading (+1) and `second` the
  // winter one (+0), whichever way the time is written.
  for (const char* text : {"01:30", "today 1:30am", "2025-10-26 01:30"}) {
    EXPECT_EQ(utc_offset(parse_natural_instant(text, back_night, RepeatedTime::first)),
              "2025-10-26 01:30:00 Europe/London +1")
        << text;
    EXPECT_EQ(utc_offset(parse_natural_instant(text, back_night, RepeatedTime::second)),
              "2025-10-26 01:30:00 Europe/London +0")
        << text;
  }
  // The day-bound reader honours the same choice.
  auto read = parse_natural_datetime("01:30", {2025, 10, 26}, back_night, RepeatedTime::second);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(utc_offset(*read), "2025-10-26 01:30:00 Europe/London +0");
  // 01:30 on 30 March is skipped, so asking for the first reading does not help.
  EXPECT_THAT(parse_natural_instant("01:30", reference({2025, 3, 30}, 12, 0), RepeatedTime::first),
              FailsWith("01:30 does not exist on 2025-03-30 in Europe/London"));
}

TEST(NaturalDate, DateParserShortcutsAndMidnightReference) {
  const CivilDate today{2025, 3, 4};
  const quor::TimeZone* london = zone("Europe/London");
  // Absent, empty, blank and any-case "today" all return `today` directly.
  for (std::optional<std::string_view> text :
       {std::optional<std::string_view>(), std::optional<std::string_view>(""),
        std::optional<std::string_view>("   "), std::optional<std::string_view>(" ToDaY ")}) {
    EXPECT_EQ(parse_natural_date(text, today, london), today);
  }
  // Read against midnight, two hours earlier is 22:00 on 3 March, so the date is the day before.
  EXPECT_EQ(parse_natural_date("2 hours ago", today, london), CivilDate(2025, 3, 3));
  EXPECT_EQ(parse_natural_date("last monday", today, london), CivilDate(2025, 3, 3));
  EXPECT_EQ(parse_natural_date("3/8/2025", today, london), CivilDate(2025, 8, 3));

  // Text that cannot be parsed is a `parser_failure`, and the parser's own message is kept after
  // the prefix.
  auto failed = parse_natural_date("someday", today, london);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind, DateParseError::Kind::parser_failure);
  EXPECT_EQ(failed.error().text(),
            "Natural-language date parse error: did not understand 'someday' in 'someday'");
}

TEST(NaturalDate, DateParserRefusesADayWithoutAMidnight) {
  // Santiago moved its clocks from 00:00 to 01:00 on 8 September 2024.
  const quor::TimeZone* santiago = zone("America/Santiago");
  ASSERT_FALSE(unique_instant(santiago, *make_local_time({2024, 9, 8}, 0, 0)).has_value());
  // With no midnight on 8 September there is no reference to read against, so even "yesterday"
  // fails as `invalid_date`.
  auto failed = parse_natural_date("yesterday", CivilDate(2024, 9, 8), santiago);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind, DateParseError::Kind::invalid_date);
  EXPECT_EQ(failed.error().text(),
            "Invalid date string: Could not convert date 2024-09-08 to timezone America/Santiago");
}

TEST(NaturalDate, DatetimeParserKeepsToToday) {
  const CivilDate today{2025, 3, 4};
  // 10:15 GMT is 05:15 in New York, still on 4 March.
  const ZonedInstant now = reference().in_zone(zone("America/New_York"));  // 05:15 local
  for (std::optional<std::string_view> text :
       {std::optional<std::string_view>(), std::optional<std::string_view>(" "),
        std::optional<std::string_view>("NOW")}) {
    // Absent, blank and "NOW" return `now` unchanged, in its own zone.
    auto same = parse_natural_datetime(text, today, now);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(*same, now);
    EXPECT_EQ(same->zone_name(), "America/New_York");
  }
  auto at = parse_natural_datetime("09:30", today, now);
  ASSERT_TRUE(at.has_value());
  // The clock time is read in `now`'s zone, hence the -05:00 offset.
  EXPECT_EQ(serialize_datetime(*at), "2025-03-04T09:30:00-05:00");
  EXPECT_EQ(parse_natural_datetime("30 minutes ago", today, now), now - 30min);

  // A result that parses but falls on another date is an `invalid_date` carrying the --since
  // wording.
  auto yesterday = parse_natural_datetime("yesterday", today, now);
  ASSERT_FALSE(yesterday.has_value());
  EXPECT_EQ(yesterday.error().kind, DateParseError::Kind::invalid_date);
  EXPECT_EQ(yesterday.error().text(),
            "Invalid date string: Parsed time 'yesterday' resulted in date 2025-03-03 but expected "
            "2025-03-04. The --since flag only accepts times on today's date.");
  // An unknown suffix fails in the parser rather than in the date check.
  EXPECT_EQ(parse_natural_datetime("3:15xm", today, now).error().kind,
            DateParseError::Kind::parser_failure);
}

}  // namespace
}  // namespace quor
