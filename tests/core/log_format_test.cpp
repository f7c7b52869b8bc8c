/*
 * Tests for the text helpers used when writing log files and for writing a Log with to_log_file
 * and reading it back with from_log_file. The helpers cover duration wording, turning derived
 * "--key = value" lines into comments, aligning key lines and cutting tracker names to one line.
 * The file-level tests check the written text against a fixture and fixed lines, and check that
 * reading the text back gives the same sessions. They also cover escaping, ordering, offsets on
 * daylight-saving days, midnight ends and the errors raised for times that cannot be written.
 */
#include "quor/models/log_format.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quor/utils/regex.hpp"
#include "quor/utils/version.hpp"
#include "support/log_fixtures.hpp"
#include "support/memory_storage.hpp"

namespace quor {
namespace {

using std::chrono::seconds;

// Each case lists only the nonzero pieces, joined with commas and a final "and": 7322 is 7200 +
// 120 + 2, giving "2 hours, 2 minutes and 2 seconds", while 3601 skips minutes.
TEST(LogFormat, DurationTextNamesThePiecesPresent) {
  struct Case {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "0 seconds"},
      {1, "1 second"},
      {45, "45 seconds"},
      {60, "1 minute"},
      {61, "1 minute and 1 second"},
      {150, "2 minutes and 30 seconds"},
      {3600, "1 hour"},
      {3601, "1 hour and 1 second"},
      {5400, "1 hour and 30 minutes"},
      {7322, "2 hours, 2 minutes and 2 seconds"},
      {3661, "1 hour, 1 minute and 1 second"},
  };
  for (const auto& c : cases) EXPECT_EQ(duration_text(seconds(c.seconds)), c.text);
  // Fractions are cut toward zero.
  EXPECT_EQ(duration_text(std::chrono::milliseconds(59999)), "59 seconds");
}

// Only lines that begin with "--" followed by a key starting with a letter and an "=" with a value
// are commented. The indented line, the "--" inside a quoted value, "--9bad" and the valueless
// "--empty =" stay as they are.
TEST(LogFormat, CommentsDerivedValuesOnly) {
  std::string text =
      "--date_format = \"HH:mm\"\n"
      "title = \"--x = 1\"\n"
      "  --indented = 1\n"
      "--duration=\"1 hour\"\n"
      "--9bad = 1\n"
      "--empty =";
  EXPECT_EQ(comment_derived_values(text),
            "# date_format = \"HH:mm\"\n"
            "title = \"--x = 1\"\n"
            "  --indented = 1\n"
            "# duration=\"1 hour\"\n"
            "--9bad = 1\n"
            "--empty =");
}

// Lines are tried one by one where they begin, the writer's plain ones read
// by hand; the result must stay the pattern's own global replacement, also
// where a match runs over lines
// (its blanks take newlines), stops short of bytes that are not UTF-8, or
// swallows the next "--" line.
TEST(LogFormat, CommentingDerivedValuesIsTheGlobalReplacement) {
  // Edge texts for the line-by-line scan: matches that span blank lines, bytes that are not UTF-8,
  // CRLF endings, tabs and form feeds, non-ASCII keys, empty input and a bare "--".
  const char* texts[] = {
      "--a = b",
      "x\n--a = b\n",
      "--a =\n--b = c\n--d = e",
      "--a\n= b\n--c = d",
      "--a = \n",
      "--a =  ",
      "--a = \n\n",
      "--a =\n\n\nx\n--y = z",
      "--a = \xff\n--b = c",
      "--a = b\xff c\n",
      "--1a = b\n---a = b\n--_a-1 = \u00e9",
      "--a = b\r\n--c = d\r\n",
      "--\n--\n--a",
      "-- a = b\n--a=b\n--a\t=\tb\f\n",
      "--\u00e9 = x\n--a = \u00e9\u00e9\n",
      "",
      "--",
      "--a =b\n--a\t=\tb c\n--a-b_9 = \"x\" # y\n--a = b  \n--a = \t\n--a = b\tc\n--c =\n",
      "--date_format = \"HH:mm\"\n\n[[session]]\n--duration = \"1 hour\"",
  };
  // The expected text is DERIVED_VALUE_REGEX applied globally with "# \1", so
  // comment_derived_values must agree with the regex byte for byte on every input.
  Regex pattern(DERIVED_VALUE_REGEX);
  for (const char* text : texts) {
    std::string expected = text;
    pattern.replace_all(expected, R"(# \1)");
    EXPECT_EQ(comment_derived_values(text), expected) << text;
  }
}

// "reflection_score" is the widest key at 16 bytes, so other single-"=" key lines pad to 16. The
// title line, with a second "=" inside its value, is not re-padded. Comments, headers, blank lines
// and indented lines are untouched.
TEST(LogFormat, AlignsKeyLinesToTheWidestKey) {
  std::string text =
      "# a = comment\n"
      "version = \"1.2\"\n"
      "date = \"2025-03-04\" # Tuesday\n"
      "\n"
      "[[session]]\n"
      "title = \"a=b\"\n"
      "reflection_score = 4\n"
      "trackers = [\n"
      "   \"x=y\", # name\n"
      "]\n"
      "  # indented = comment";
  EXPECT_EQ(align_key_lines(text),
            "# a = comment\n"
            "version          = \"1.2\"\n"
            "date             = \"2025-03-04\" # Tuesday\n"
            "\n"
            "[[session]]\n"
            "title = \"a=b\"\n"
            "reflection_score = 4\n"
            "trackers         = [\n"
            "   \"x=y\", # name\n"
            "]\n"
            "  # indented = comment");
}

TEST(LogFormat, KeyWidthCountsBytesAndLinesWithSeveralEquals) {
  // "a" is padded to the 10 bytes of "longer_key", which counts toward the width even though its
  // value holds another "=".
  EXPECT_EQ(align_key_lines("a = 1\nlonger_key = \"x=y\""),
            "a          = 1\nlonger_key = \"x=y\"");
  // A lone unspaced key line still gets one space on each side of "=".
  EXPECT_EQ(align_key_lines("k=v"), "k = v");
}

// A name is cut at its first "\n" or "\r". Other control bytes such as \x01 and \x7F become
// spaces, but a tab is kept.
TEST(LogFormat, CommentSafeKeepsTrackerNamesOnOneLine) {
  EXPECT_EQ(comment_safe("Project One"), "Project One");
  EXPECT_EQ(comment_safe("first\nsecond"), "first");
  EXPECT_EQ(comment_safe("a\r\nb"), "a");
  EXPECT_EQ(comment_safe("tab\there\x01\x7F"), "tab\there  ");
}

}  // namespace
}  // namespace quor

namespace quor {
namespace {

using testing::at;
using testing::session;
using testing::zone;

// The path is taken from this source file, so the fixture is found as ../data/logs/<name> next to
// the tests directory whatever the working directory. Binary mode keeps the bytes unchanged, and a
// missing file yields an empty string.
std::string read_fixture(const char* name) {
  auto path = std::filesystem::path(__FILE__).parent_path().parent_path() / "data" / "logs" / name;
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// getline drops each "\n" but not a "\r", and a last line without a newline is still returned.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

const CivilDate kDay(2025, 3, 4);

// Compared byte for byte with the stored fixture, so any change to spacing, comments or order in
// the writer shows up here.
TEST(LogFile, WritesTheWorkedExampleByteForByte) {
  std::string expected = read_fixture("worked_example.toml");
  ASSERT_FALSE(expected.empty());
  std::string text =
      testing::worked_example_log().to_log_file(testing::worked_example_trackers()).value();
  EXPECT_EQ(text, expected);
  EXPECT_EQ(lines_of(text)[0],
            std::string("# This is a Quor-format log file - see ") + kProductUrl + " for details.");
}

// Line indices: 0 to 2 are the header comments, 3 is version, 5 is timezone, 9 is title and 10 is
// start. With no reflection_score key, the widest key is "timezone", so the width is 8. The title
// stays unpadded because its value holds "=".
TEST(LogFile, AlignsToEightWithoutReflectionScore) {
  Log log(kDay, zone("Europe/London"),
          {session("a=b", at(kDay, 9, 0, zone("Europe/London")))});
  auto lines = lines_of(log.to_log_file({}).value());
  EXPECT_EQ(lines[3], "version  = \"1.2\"");
  EXPECT_EQ(lines[5], "timezone = \"Europe/London\"");
  EXPECT_EQ(lines[9], "title = \"a=b\"");
  EXPECT_EQ(lines[10], "start    = \"09:00\"");
}

// An empty log still writes the header and the commented date format, ends with "# Timeline is
// empty." and has no final newline.
TEST(LogFile, WritesAnEmptyLog) {
  Log log(kDay, zone("UTC"));
  EXPECT_EQ(log.to_log_file({}).value(),
            "# This is a Quor-format log file - see " + std::string(kProductUrl) +
                " for details.\n"
                "# It has been generated but can be edited manually.\n"
                "# Changes to rows starting with '#' will not be saved.\n"
                "version  = \"1.2\"\n"
                "date     = \"2025-03-04\" # Tuesday\n"
                "timezone = \"UTC\"\n"
                "# date_format = \"HH:mm\"\n"
                "\n"
                "# Timeline is empty.");
}

TEST(LogFile, EscapesTextValues) {
  auto london = zone("Europe/London");
  Session s = session("say \"hi\"\\now\nnext\ttab\x01 \x7F", at(kDay, 9, 0, london));
  s.note = "caf\xC3\xA9";
  s.trackers = {"q\"uote"};
  Log log(kDay, london, {s});
  std::string text = log.to_log_file({{"q\"uote", "Name\nwith break"}}).value();
  auto lines = lines_of(text);
  EXPECT_EQ(lines[9], R"(title    = "say \"hi\"\\now\nnext\ttab\u0001 \u007F")");
  EXPECT_EQ(lines[10], R"(trackers = "q\"uote" # Name)");
  EXPECT_EQ(lines[12], "note     = \"caf\xC3\xA9\"");
  auto back = Log::from_log_file(text);
  ASSERT_TRUE(back.has_value()) << back.error().full_text();
  EXPECT_EQ(back->timeline()[0], s);
}

// Sessions are written in order of start, and the sort keeps equal starts in their given order:
// tie-1 before tie-2, both before late.
TEST(LogFile, SortsByStartKeepingTiesInOrder) {
  auto london = zone("Europe/London");
  Log log(kDay, london,
          {session("late", at(kDay, 11, 0, london)), session("tie-1", at(kDay, 9, 0, london)),
           session("tie-2", at(kDay, 9, 0, london))});
  auto back = Log::from_log_file(log.to_log_file({}).value());
  ASSERT_TRUE(back.has_value());
  std::vector<std::string> titles;
  for (const auto& s : back->timeline()) titles.push_back(*s.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"tie-1", "tie-2", "late"}));
}

// An empty title is written as "" and reads back as "", while an empty note or reflection is left
// out and reads back as absent.
TEST(LogFile, KeepsEmptyTitlesAndDropsEmptyNotes) {
  auto london = zone("Europe/London");
  Session s = session("", at(kDay, 9, 0, london), at(kDay, 9, 0, london));
  s.note = "";
  s.reflection = "";
  Log log(kDay, london, {s});
  std::string text = log.to_log_file({}).value();
  EXPECT_THAT(text, ::testing::HasSubstr("title    = \"\"\n"));
  EXPECT_THAT(text, ::testing::HasSubstr("# duration = \"0 seconds\""));
  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("note")));
  auto back = Log::from_log_file(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->timeline()[0].title, "");
  EXPECT_FALSE(back->timeline()[0].note.has_value());
  EXPECT_FALSE(back->timeline()[0].reflection.has_value());
}

// On 2025-03-30 London moves from +0000 to +0100, so times carry offsets. 09:00+0100 is 08:00 UTC,
// which gives 7 hours 30 minutes after 00:30.
TEST(LogFile, WritesOffsetsOnADaylightSavingDay) {
  CivilDate change(2025, 3, 30);
  auto london = zone("Europe/London");
  Log log(change, london,
          {session("early", at(change, 0, 30, london), at(change, 9, 0, london))});
  std::string text = log.to_log_file({}).value();
  auto lines = lines_of(text);
  EXPECT_EQ(lines[4], "date     = \"2025-03-30\" # Sunday");
  EXPECT_EQ(lines[6], "# date_format = \"HH:mmZ\"");
  EXPECT_EQ(lines[10], "start    = \"00:30+0000\"");
  EXPECT_EQ(lines[11], "end      = \"09:00+0100\"");
  EXPECT_EQ(lines[12], "# duration = \"7 hours and 30 minutes\"");
  auto back = Log::from_log_file(text);
  ASSERT_TRUE(back.has_value()) << back.error().full_text();
  EXPECT_EQ(back->timeline(), log.timeline());
}

// Days whose wall times all share one offset use "HH:mm". A day with a transition, including a
// repeated midnight, needs "HH:mmZ".
TEST(LogFile, ChoosesTheDateFormatByTheDaysOffsets) {
  struct Case {
    const char* zone;
    CivilDate day;
    const char* format;
  } cases[] = {
      {"Europe/London", {2025, 3, 4}, "HH:mm"},
      {"Europe/London", {2025, 10, 26}, "HH:mmZ"},
      {"America/New_York", {2025, 3, 9}, "HH:mmZ"},
      {"UTC", {2025, 3, 30}, "HH:mm"},
      // Midnight repeated: without offsets 00:30 would not read back.
      {"America/Havana", {2024, 11, 3}, "HH:mmZ"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(log_date_format(c.day, zone(c.zone)), c.format) << c.zone << " " << c.day.to_string();
  }
}

// In July London is UTC+1: 08:00 UTC becomes 09:00, and 19:00 Tokyo (UTC+9) is 10:00 UTC, which
// becomes 11:00. The start reads back as the same instant, but in the log's zone.
TEST(LogFile, WritesSessionsHeldInAnotherZoneInTheLogsZone) {
  CivilDate july(2025, 7, 1);
  auto london = zone("Europe/London");
  Session s = session("utc", at(july, 8, 0, zone("UTC")), at(july, 19, 0, zone("Asia/Tokyo")));
  Log log(july, london, {s});
  std::string text = log.to_log_file({}).value();
  EXPECT_THAT(text, ::testing::HasSubstr("start    = \"09:00\""));
  EXPECT_THAT(text, ::testing::HasSubstr("end      = \"11:00\""));
  auto back = Log::from_log_file(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->timeline()[0].start, s.start);
  EXPECT_EQ(back->timeline()[0].start.zone_name(), "Europe/London");
}

// The file names times on the log's date only: a time on another date in the
// log's zone would read back as a different instant, so it is refused.
TEST(LogFile, RefusesTimesOffTheLogsDate) {
  // Each case puts one end of a session on a neighbouring date in London, and the message names
  // that end and its local time.
  auto london = zone("Europe/London");
  CivilDate july(2025, 7, 1);
  struct Case {
    ZonedInstant start;
    std::optional<ZonedInstant> end;
    const char* message;
  } cases[] = {
      {at(kDay.add_days(-1), 23, 30, london), at(kDay, 9, 0, london),
       "Cannot write log for 2025-03-04: session start 2025-03-03 23:30 in Europe/London is not "
       "on the log's date"},
      {at(kDay, 22, 0, london), at(kDay.add_days(1), 0, 30, london),
       "Cannot write log for 2025-03-04: session end 2025-03-05 00:30 in Europe/London is not on "
       "the log's date"},
  };
  for (const auto& c : cases) {
    Log log(kDay, london, {session("a", c.start, c.end)});
    EXPECT_THAT(log.to_log_file({}), testing::FailsWith(c.message));
  }
  // 23:30 UTC on the log's date is already the next day in summer London.
  Log summer(july, london, {session("late", at(july, 23, 30, zone("UTC")))});
  // 23:30 UTC on 1 July is 00:30 on 2 July in London at UTC+1.
  EXPECT_THAT(summer.to_log_file({}),
              testing::FailsWith("Cannot write log for 2025-07-01: session start 2025-07-02 00:30 "
                                 "in Europe/London is not on the log's date"));
}

// An end one second before its start is refused, and the message shows seconds. An end equal to
// its start is written.
TEST(LogFile, RefusesAnEndBeforeItsStart) {
  auto london = zone("Europe/London");
  Log log(kDay, london,
          {session("a", at(kDay, 8, 0, london), at(kDay, 9, 0, london)),
           session("b", at(kDay, 10, 0, london), at(kDay, 9, 59, london) + std::chrono::seconds(59))});
  EXPECT_THAT(log.to_log_file({}),
              testing::FailsWith("Cannot write log for 2025-03-04: session end 2025-03-04 09:59:59 "
                                 "in Europe/London is before its start 2025-03-04 10:00:00"));
  Log empty_session(kDay, london, {session("a", at(kDay, 8, 0, london), at(kDay, 8, 0, london))});
  EXPECT_THAT(empty_session.to_log_file({}), testing::Succeeds());
}

// These days include both of London's transitions. The file keeps whole minutes, so 23:59:59 reads
// back as 23:59.
TEST(LogFile, WritesTheFirstAndLastMinuteOfTheDay) {
  for (CivilDate day : {kDay, CivilDate(2025, 10, 26), CivilDate(2025, 3, 30)}) {
    auto london = zone("Europe/London");
    ZonedInstant first = at(day, 0, 0, london);
    ZonedInstant last = at(day, 23, 59, london) + std::chrono::seconds(59);
    Log log(day, london, {session("whole day", first, last)});
    auto text = log.to_log_file({});
    ASSERT_THAT(text, testing::Succeeds()) << day.to_string();
    auto back = Log::from_log_file(*text);
    ASSERT_TRUE(back.has_value()) << back.error().full_text();
    EXPECT_EQ(back->timeline()[0].start, first);
    EXPECT_EQ(*back->timeline()[0].end, last - std::chrono::seconds(59));
  }
}

// The next day's midnight is written as "24:00". Both readers map it back to that instant, and
// 22:00 to 24:00 is 2 hours on each day.
TEST(LogFile, AnEndAtMidnightIsWritten2400AndReadsBack) {
  auto london = zone("Europe/London");
  for (CivilDate day : {kDay, CivilDate(2025, 10, 26), CivilDate(2025, 3, 29)}) {
    ZonedInstant midnight = at(day.add_days(1), 0, 0, london);
    Log log(day, london, {session("late", at(day, 22, 0, london), midnight)});
    auto text = log.to_log_file({});
    ASSERT_THAT(text, testing::Succeeds()) << day.to_string();
    EXPECT_THAT(*text, ::testing::HasSubstr("end      = \"24:00"));
    EXPECT_THAT(*text, ::testing::HasSubstr("# duration = \"2 hours\""));
    for (auto back : {Log::from_log_file(*text), Log::from_toml_text(*text)}) {
      ASSERT_TRUE(back.has_value()) << back.error().full_text();
      EXPECT_EQ(*back->timeline()[0].end, midnight);
    }
  }
  // A start at 24:00 belongs to the next day's log.
  std::string hand = "version = \"1.2\"\ndate = \"2025-03-04\"\ntimezone = \"UTC\"\n\n"
                     "[[session]]\nstart = \"24:00\"\n";
  // "24:00" is refused as a start.
  EXPECT_FALSE(Log::from_log_file(hand).has_value());
}

// Without a map no tracker names appear, so the written text, and therefore its hash, differs from
// the one written with the map.
TEST(LogFile, TrackerCommentsComeOnlyFromTheMap) {
  auto log = testing::worked_example_log();
  std::string bare = log.to_log_file({}).value();
  EXPECT_THAT(bare, ::testing::Not(::testing::HasSubstr("Project One")));
  EXPECT_THAT(bare, ::testing::HasSubstr("\n   \"acme:PRJ-1\",\n   \"acme:OPS-7\",\n]"));
  EXPECT_NE(Log::calculate_hash(bare),
            Log::calculate_hash(log.to_log_file(testing::worked_example_trackers()).value()));
}

// Writing, reading and writing again gives the identical text, so a saved file stays stable.
TEST(LogFile, RoundTripsToTheSameText) {
  auto log = testing::worked_example_log();
  auto trackers = testing::worked_example_trackers();
  std::string first = log.to_log_file(trackers).value();
  auto back = Log::from_log_file(first);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->timeline(), log.timeline());
  EXPECT_EQ(back->to_log_file(trackers).value(), first);
}

}  // namespace
}  // namespace quor
