/*
 * Checks the text forms of dates and times against exact expected strings and error messages. It
 * covers strict year-month-day dates, log start and end times with an optional numeric offset,
 * strict dictionary times, serialized and RFC 3339 date-times, and readable forms with a zone
 * abbreviation. Each test runs a table of cases through a parser or formatter, and often reads the
 * written text back to check that the instant survives. Zones are looked up by name, and the
 * expected instants are written as UTC text, so each row compares instants rather than wall
 * clocks.
 */
#include "quor/utils/time_text.hpp"

#include <gtest/gtest.h>

#include "quor/utils/time_zone.hpp"
#include "support/memory_storage.hpp"

namespace quor {
namespace {

using namespace std::chrono_literals;
using testing::FailsContaining;
using testing::FailsWith;

// Lets case tables name zones as plain strings and pass the looked-up pointer straight to the code
// under test.
const quor::TimeZone* zone(const char* name) { return find_time_zone(name); }

// Dereferences the parse result without checking it, so every string passed here must be a valid
// RFC 3339 date-time; the tables write all of them in UTC with a Z suffix.
ZonedInstant at_utc(const char* rfc3339) { return *parse_rfc3339(rfc3339); }

// A date must be exactly year, month and day. Extra text, missing text, another separator and an
// impossible day each fail with their own message, and day 29 of February reads only in a leap
// year.
TEST(TimeText, CivilDatesReadExactlyYearMonthDay) {
  EXPECT_EQ(parse_civil_date("2024-02-29"), CivilDate(2024, 2, 29));
  EXPECT_THAT(parse_civil_date("2025-03-04T09:00:00"), FailsWith("trailing input"));
  EXPECT_THAT(parse_civil_date("2025-03"), FailsWith("premature end of input"));
  EXPECT_THAT(parse_civil_date("2025/03/04"), FailsWith("input contains invalid characters"));
  EXPECT_THAT(parse_civil_date("2025-02-29"), FailsWith("input is out of range"));
}

TEST(TimeText, CivilDatesWriteZeroPaddedYearMonthDay) {
  // Years are padded to four characters and wider years print in full. A negative year keeps its
  // sign inside those four characters, so year -5 writes as -005.
  const std::pair<CivilDate, const char*> cases[] = {
      {CivilDate(2025, 6, 1), "2025-06-01"}, {CivilDate(1999, 12, 31), "1999-12-31"},
      {CivilDate(0, 1, 9), "0000-01-09"},    {CivilDate(9999, 10, 10), "9999-10-10"},
      {CivilDate(10000, 1, 1), "10000-01-01"}, {CivilDate(-5, 3, 4), "-005-03-04"},
  };
  for (const auto& [date, text] : cases) EXPECT_EQ(date.to_string(), text);
}

TEST(TimeText, LogTimesReadPlainAndWithOffset) {
  struct Case {
    const char* text;
    CivilDate date;
    const char* zone;
    const char* utc;
  };
  // Spaces around the time and around the colon are allowed, and hours and minutes need not be
  // padded. A plain time takes the zone's offset for that day, so 9:05 in a London summer is 08:05
  // UTC. An offset after the time overrides the zone: 09:00-05:00 is 14:00 UTC. The two 01:30 rows
  // on London's autumn fold day pick either side of the repeated hour by their offset, and New
  // York's skipped 02:30 reads when an offset is given.
  for (const Case& c : std::initializer_list<Case>{
           {" 09:00 ", {2025, 3, 4}, "Europe/London", "2025-03-04T09:00:00Z"},
           {"9:5", {2025, 3, 4}, "Europe/London", "2025-03-04T09:05:00Z"},
           {"9 : 05", {2025, 7, 4}, "Europe/London", "2025-07-04T08:05:00Z"},
           {"09:00-05:00", {2025, 3, 4}, "Europe/London", "2025-03-04T14:00:00Z"},
           {"01:30+0100", {2025, 10, 26}, "Europe/London", "2025-10-26T00:30:00Z"},
           {"01:30+0000", {2025, 10, 26}, "Europe/London", "2025-10-26T01:30:00Z"},
           {"02:30-0400", {2025, 3, 9}, "America/New_York", "2025-03-09T06:30:00Z"},
       }) {
    auto read = parse_log_time(c.text, c.date, zone(c.zone));
    ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().full_text();
    // Compares instants only, then checks separately that the result keeps the log's zone even
    // when the text carried its own offset.
    EXPECT_EQ(read->instant(), at_utc(c.utc).instant()) << c.text;
    EXPECT_EQ(read->zone_name(), c.zone) << c.text;
  }
}

// "24:00" ends a day at the next day's first instant; only an end reads it.
TEST(TimeText, TheEndOfADayReadsAndWritesAs2400) {
  struct Case {
    const char* text;
    CivilDate date;
    const char* zone;
    const char* utc;  // the end read back, or empty when refused
  };
  // 24:00 is the next day's first instant in the zone, so on a London summer day it is 23:00 UTC.
  // An offset such as +0200, which London does not use at that instant, is refused. So are minutes
  // other than 00 and malformed text.
  for (const Case& c : std::initializer_list<Case>{
           {"24:00", {2025, 3, 4}, "Europe/London", "2025-03-05T00:00:00Z"},
           {" 24:00 ", {2025, 7, 4}, "Europe/London", "2025-07-04T23:00:00Z"},
           {"24:00+0100", {2025, 3, 30}, "Europe/London", "2025-03-30T23:00:00Z"},
           // Santiago skips midnight on 7 September: the day ends at the gap.
           {"24:00", {2025, 9, 6}, "America/Santiago", "2025-09-07T04:00:00Z"},
           {"24:00-0400", {2025, 9, 6}, "America/Santiago", "2025-09-07T04:00:00Z"},
           // ... and repeats 23:00-23:59 on 5 April: the day ends after both.
           {"24:00", {2025, 4, 5}, "America/Santiago", "2025-04-06T04:00:00Z"},
           {"24:00+0200", {2025, 3, 4}, "Europe/London", ""},
           {"24:30", {2025, 3, 4}, "Europe/London", ""},
           {"24:0x", {2025, 3, 4}, "Europe/London", ""},
           {"24:", {2025, 3, 4}, "Europe/London", ""},
       }) {
    auto read = parse_log_end_time(c.text, c.date, zone(c.zone));
    // An empty expected instant marks a row the parser must refuse, so only the failure is checked
    // for it.
    if (*c.utc == 0) {
      EXPECT_FALSE(read.has_value()) << c.text;
      continue;
    }
    ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().full_text();
    EXPECT_EQ(read->instant(), at_utc(c.utc).instant()) << c.text;
    // Without the offset flag, a day's own end always writes as 24:00. With the flag, the written
    // offset form must read back to the same instant, which checks that format and parse agree
    // across the Santiago gap and fold.
    EXPECT_EQ(format_log_end_time(*read, c.date, false), "24:00");
    auto again = parse_log_end_time(format_log_end_time(*read, c.date, true), c.date, zone(c.zone));
    ASSERT_TRUE(again.has_value()) << c.text;
    EXPECT_EQ(again->instant(), read->instant()) << c.text;
  }
  // A start is never 24:00, and other ends read and write as any time.
  EXPECT_FALSE(parse_log_time("24:00", {2025, 3, 4}, zone("UTC")).has_value());
  // An ordinary end such as 23:59 reads and writes as itself; only the day's own end becomes
  // 24:00.
  auto late = parse_log_end_time("23:59", {2025, 3, 4}, zone("UTC"));
  ASSERT_TRUE(late.has_value());
  EXPECT_EQ(format_log_end_time(*late, {2025, 3, 4}, false), "23:59");
  // The same end instant, formatted against the following day, is that day's 00:00: 24:00 is
  // written only for the day the end closes.
  EXPECT_EQ(format_log_end_time(*end_of_day({2025, 3, 4}, zone("UTC")), {2025, 3, 5}, false),
            "00:00");
  // The last supported day ends on the first unsupported one.
  EXPECT_THAT(parse_log_end_time("24:00", {2261, 12, 31}, zone("UTC")),
              FailsWith("Date 2262-01-01 is outside the supported range 1678-01-01 to 2261-12-31"));
}

// Shared by the two year-1000 rows, the one without an offset and the one with, which must fail
// alike.
constexpr const char* kOutside1000 =
    "Date 1000-01-01 is outside the supported range 1678-01-01 to 2261-12-31";

TEST(TimeText, LogTimesReportEachFault) {
  struct Case {
    const char* text;
    CivilDate date;
    const char* zone;
    const char* message;
  };
  // Each row pins the exact message. Shape faults report the trimmed text, and number faults
  // report the integer parser's own message. A wall-clock time that is out of range, or skipped or
  // repeated in the zone, reports the date and the time with unpadded fields, so 07:60 shows as
  // 7:60. 24:00 is refused as a start.
  for (const Case& c : std::initializer_list<Case>{
           {"09:30:00", {2025, 3, 4}, "UTC", "Invalid time format: 09:30:00"},
           {" 0930 ", {2025, 3, 4}, "UTC", "Invalid time format: 0930"},
           {"", {2025, 3, 4}, "UTC", "Invalid time format: "},
           {"-9:00", {2025, 3, 4}, "UTC", "invalid digit found in string"},
           {"ab:30", {2025, 3, 4}, "UTC", "invalid digit found in string"},
           {":30", {2025, 3, 4}, "UTC", "cannot parse integer from empty string"},
           {"99999999999:00", {2025, 3, 4}, "UTC", "number too large to fit in target type"},
           {"24:00", {2025, 3, 4}, "UTC", "Invalid datetime: 2025-03-04 24:0"},
           {"07:60", {2025, 3, 4}, "UTC", "Invalid datetime: 2025-03-04 7:60"},
           {"01:30", {2025, 3, 30}, "Europe/London", "Invalid datetime: 2025-03-30 1:30"},
           {"01:30", {2025, 10, 26}, "Europe/London", "Invalid datetime: 2025-10-26 1:30"},
           {"02:30", {2025, 3, 9}, "America/New_York", "Invalid datetime: 2025-03-09 2:30"},
           {"01:30", {2025, 11, 2}, "America/New_York", "Invalid datetime: 2025-11-02 1:30"},
           // Days whose instants do not fit in 64-bit nanoseconds, with or without an offset.
           {"00:00", {1000, 1, 1}, "UTC", kOutside1000},
           {"00:00+0000", {1000, 1, 1}, "UTC", kOutside1000},
           {"23:59-23:59", {9999, 12, 31}, "UTC",
            "Date 9999-12-31 is outside the supported range 1678-01-01 to 2261-12-31"},
       }) {
    EXPECT_THAT(parse_log_time(c.text, c.date, zone(c.zone)), FailsWith(c.message)) << c.text;
  }
  // With an offset present, a fault in either part gives a message beginning Could not read. This
  // includes a space before the offset, a sign before the hour, a one-digit offset and an
  // out-of-range hour or minute.
  for (const char* text : {"09:00+25:00", "09:00+1", "09:00+0100x", "25:00+0100", "09:60-0500",
                           "09:00+-0100", "9h00+0100", "09:00 +0100", "+9:00"}) {
    EXPECT_THAT(parse_log_time(text, {2025, 3, 4}, zone("UTC")), FailsContaining("Could not read"))
        << text;
  }
}

TEST(TimeText, LogTimesWriteMinutesWithOptionalOffset) {
  // The instant carries 59.9 seconds, which the minute form drops rather than rounds: 08:05:59.9
  // UTC writes as 09:05 in a London summer.
  ZonedInstant summer = at_utc("2025-07-04T08:05:59.9Z").in_zone(zone("Europe/London"));
  EXPECT_EQ(format_log_time(summer, false), "09:05");
  EXPECT_EQ(format_log_time(summer, true), "09:05+0100");
  EXPECT_EQ(format_log_time(summer.in_zone(zone("America/New_York")), true), "04:05-0400");
  // Cut to the minute at the day's ends and before 1970, where the count is negative.
  for (auto [utc, text] : {std::pair{"2025-07-04T00:00:00Z", "00:00"},
                           {"2025-07-04T23:59:59.999Z", "23:59"},
                           {"1969-12-31T23:59:30Z", "23:59"},
                           {"1900-01-01T10:07:00.5Z", "10:07"}}) {
    // Each instant is viewed in UTC, so the expected minute can be read straight from the UTC text
    // in the row.
    EXPECT_EQ(format_log_time(at_utc(utc).in_zone(zone("UTC")), false), text) << utc;
  }
}

TEST(TimeText, DictionaryTimesAreStrictHoursAndMinutes) {
  const quor::TimeZone* london = zone("Europe/London");
  // 9:00 with an unpadded hour is accepted and, on a London winter day, equals 09:00 UTC.
  auto nine = combine_date_time({2025, 3, 4}, london, "9:00");
  ASSERT_TRUE(nine.has_value());
  EXPECT_EQ(nine->instant(), at_utc("2025-03-04T09:00:00Z").instant());
  struct Case {
    const char* text;
    CivilDate date;
    const char* message;
  };
  // Text that looks like a fixed offset, including one with a leading minus, gets its own message.
  // Seconds, spaces, 24:00, minute 60, a three-digit hour and a missing colon are format faults. A
  // wall-clock time skipped or repeated in the zone fails as ambiguous or nonexistent, with
  // seconds in the message.
  for (const Case& c : std::initializer_list<Case>{
           {"09:00+01:00", {2025, 3, 4},
            "Fixed-offset time strings like '09:00+01:00' are not allowed. Use HH:MM format."},
           {"-9:00", {2025, 3, 4},
            "Fixed-offset time strings like '-9:00' are not allowed. Use HH:MM format."},
           {"09:00:00", {2025, 3, 4}, "Invalid time format: 09:00:00"},
           {" 09:00", {2025, 3, 4}, "Invalid time format:  09:00"},
           {"24:00", {2025, 3, 4}, "Invalid time format: 24:00"},
           {"12:60", {2025, 3, 4}, "Invalid time format: 12:60"},
           {"123:00", {2025, 3, 4}, "Invalid time format: 123:00"},
           {"0900", {2025, 3, 4}, "Invalid time format: 0900"},
           {"01:30", {2025, 3, 30},
            "Ambiguous or nonexistent time for 2025-03-30 01:30:00 in Europe/London"},
           {"01:30", {2025, 10, 26},
            "Ambiguous or nonexistent time for 2025-10-26 01:30:00 in Europe/London"},
       }) {
    EXPECT_THAT(combine_date_time(c.date, london, c.text), FailsWith(c.message)) << c.text;
  }
}

TEST(TimeText, SerializeDatetimeFollowsTheZoneAndFractionRules) {
  const Instant base = at_utc("2025-03-04T09:00:00Z").instant();
  struct Case {
    Nanos after;
    const char* zone;
    const char* text;
  };
  // Whole seconds print no fraction. UTC and Etc/UTC write Z with microseconds, dropping any
  // leftover nanoseconds, so 1500 ns becomes .000001 and 500 ns vanishes. Other zones, Zulu
  // included, write a numeric offset and use three, six or nine digits as the value needs: 250 ms
  // gives .250, 2 us gives .000002 and 1500 ns gives .000001500.
  for (const Case& c : std::initializer_list<Case>{
           {0ns, "UTC", "2025-03-04T09:00:00Z"},
           {250ms, "Etc/UTC", "2025-03-04T09:00:00.250000Z"},
           {1500ns, "UTC", "2025-03-04T09:00:00.000001Z"},
           {500ns, "UTC", "2025-03-04T09:00:00Z"},
           {0ns, "Zulu", "2025-03-04T09:00:00+00:00"},
           {0ns, "Europe/London", "2025-03-04T09:00:00+00:00"},
           {250ms, "Europe/Paris", "2025-03-04T10:00:00.250+01:00"},
           {1500ns, "America/New_York", "2025-03-04T04:00:00.000001500-05:00"},
           {2us, "Asia/Kolkata", "2025-03-04T14:30:00.000002+05:30"},
           {0ns, "America/St_Johns", "2025-03-04T05:30:00-03:30"},
           {0ns, "Asia/Kathmandu", "2025-03-04T14:45:00+05:45"},
           {0ns, "Pacific/Kiritimati", "2025-03-04T23:00:00+14:00"},
       }) {
    ZonedInstant value(base + c.after, zone(c.zone));
    EXPECT_EQ(serialize_datetime(value), c.text) << c.zone;
    // Every text must read back and write out unchanged. Read with its zone given, it keeps that
    // zone, except that a Z text reads as UTC.
    auto back = deserialize_datetime(c.text);
    ASSERT_TRUE(back.has_value()) << c.text;
    EXPECT_EQ(serialize_datetime(*back), c.text) << "read back as written";
    auto in_own_zone = deserialize_datetime(c.text, zone(c.zone));
    ASSERT_TRUE(in_own_zone.has_value()) << c.text;
    EXPECT_EQ(in_own_zone->zone_name(),
              std::string_view(c.text).ends_with('Z') ? "UTC" : zone(c.zone)->name());
  }
}

TEST(TimeText, Rfc3339ReadsOffsetsAndFractions) {
  struct Case {
    const char* text;
    const char* utc;
  };
  // A lowercase t or z and a space separator are accepted. Fractions longer than nine digits read,
  // and output is UTC cut to microseconds.
  for (const Case& c : std::initializer_list<Case>{
           {"2025-03-04T10:00:00+01:00", "2025-03-04T09:00:00Z"},
           {"2025-03-04t04:00:00.5-05:00", "2025-03-04T09:00:00.500000Z"},
           {"2025-03-04 09:00:00.1234567891z", "2025-03-04T09:00:00.123456Z"},
           {"2025-03-04T00:30:00+00:00", "2025-03-04T00:30:00Z"},
       }) {
    auto read = parse_rfc3339(c.text);
    ASSERT_TRUE(read.has_value()) << c.text;
    EXPECT_EQ(serialize_datetime(*read), c.utc) << c.text;
  }
  // Reading keeps a single nanosecond, even though the UTC serialization would drop it.
  EXPECT_EQ(parse_rfc3339("2025-03-04T09:00:00.000000001Z")->instant() -
                at_utc("2025-03-04T09:00:00Z").instant(),
            1ns);
  // Each of these must fail: missing parts, an impossible date or time, an empty fraction, an
  // offset without its colon or past 23:59, trailing space, an unpadded month, a foreign separator
  // and a year outside the supported range.
  for (const char* text :
       {"", "2025-03-04", "2025-03-04T09:00:00", "2025-03-04T09:00Z", "2025-02-30T09:00:00Z",
        "2025-03-04T24:00:00Z", "2025-03-04T09:00:60Z", "2025-03-04T09:00:00.Z",
        "2025-03-04T09:00:00+0100", "2025-03-04T09:00:00+24:00", "2025-03-04T09:00:00Z ",
        "2025-3-04T09:00:00Z", "9999-12-31T23:59:59Z", "2025-03-04X09:00:00Z"}) {
    EXPECT_THAT(parse_rfc3339(text), FailsContaining("Invalid RFC 3339 date-time")) << text;
  }
}

// The readable form writes the wall clock, adds a fraction only when there is one, and appends the
// abbreviation in force, GMT in winter and BST in summer. format_rfc3339 writes UTC as +00:00, and
// format_local takes strftime-style fields.
TEST(TimeText, ReadableFormsShowWallClockAndAbbreviation) {
  ZonedInstant winter = at_utc("2025-03-04T09:30:00Z").in_zone(zone("Europe/London"));
  EXPECT_EQ(format_with_abbreviation(winter), "2025-03-04T09:30:00GMT");
  EXPECT_EQ(format_with_abbreviation(winter + 250ms), "2025-03-04T09:30:00.250GMT");
  ZonedInstant summer = at_utc("2025-07-04T08:00:00Z").in_zone(zone("Europe/London"));
  EXPECT_EQ(format_with_abbreviation(summer), "2025-07-04T09:00:00BST");
  EXPECT_EQ(format_rfc3339(summer.in_zone(zone("UTC"))), "2025-07-04T08:00:00+00:00");
  EXPECT_EQ(format_local(summer, "%A %d %B %H:%M %Z"), "Friday 04 July 09:00 BST");
}

}  // namespace
}  // namespace quor
