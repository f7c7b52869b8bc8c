#include "quor/models/log_fast_reader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log_fixtures.hpp"
#include "support/memory_storage.hpp"

namespace quor {
namespace {

using testing::at;
using testing::FailsWith;
using testing::session;
using testing::zone;

const CivilDate kDay(2025, 3, 4);

constexpr std::string_view kHead =
    "version = \"1.2\"\ndate = \"2025-03-04\" # Tuesday\ntimezone = \"Europe/London\"\n";

// The fast reader accepts `text` and reads it exactly as the general reader.
void expect_same_as_general(const std::string& text) {
  auto fast = read_log_fast(text);
  ASSERT_TRUE(fast.has_value()) << "fast reader gave up on:\n" << text;
  auto general = Log::from_toml_text(text);
  ASSERT_TRUE(general.has_value()) << general.error().full_text() << "\n" << text;
  EXPECT_TRUE(identical(*fast, *general)) << text;
}

TEST(LogFastReader, ReadsWhatTheWriterWritesAsTheGeneralReader) {
  auto london = zone("Europe/London");
  Session odd = session("say \"hi\"\\now\nnext\ttab\u0001 \u007F caf\u00e9 \U0001F600",
                        at(kDay, 9, 0, london), at(kDay, 9, 1, london));
  odd.trackers = {"q\"uote", "a=b"};
  odd.note = "";
  odd.reflection_score = -3;
  CivilDate change(2025, 3, 30);
  Session early = session("early", at(change, 0, 30, london), at(change, 9, 0, london));
  Log logs[] = {
      testing::worked_example_log(),
      Log(kDay, london),
      Log(kDay, london, {odd, session("", at(kDay, 8, 0, london))}),
      Log(change, london, {early}),
      Log(kDay, zone("UTC"), {session("utc", at(kDay, 23, 59, zone("UTC")))}),
      Log(kDay, london, {session("to midnight", at(kDay, 22, 0, london),
                                 at(kDay.add_days(1), 0, 0, london))}),
  };
  for (const Log& log : logs) {
    for (const TrackerMap& names : {TrackerMap{}, TrackerMap{{"q\"uote", "Q\nname"}}}) {
      expect_same_as_general(log.to_log_file(names).value());
    }
  }
}

// Plain wall-clock times on days with and without a transition (one at
// midnight, one of half an hour among them): read as the general reader, or
// refused by both where the time is skipped or repeated.
TEST(LogFastReader, ReadsTimesAroundTransitionsAsTheGeneralReader) {
  const char* days[][2] = {
      {"Europe/London", "2025-10-26"},    {"Europe/London", "2025-10-25"},
      {"Europe/London", "2025-03-30"},    {"America/Santiago", "2025-04-05"},
      {"America/Santiago", "2025-09-06"}, {"Australia/Lord_Howe", "2025-04-06"},
      {"America/Havana", "2025-03-09"},   {"Asia/Kolkata", "2025-06-01"},
  };
  for (const auto& [zone_name, day] : days) {
    for (const char* time : {"00:15", "01:30", "02:15", "12:15", "23:15", "23:59"}) {
      std::string text = std::string("date = \"") + day + "\"\ntimezone = \"" + zone_name +
                         "\"\n[[session]]\nstart = \"" + time + "\"\nend = \"24:00\"\n";
      auto general = Log::from_toml_text(text);
      if (!general) {
        EXPECT_FALSE(read_log_fast(text).has_value()) << text;
        continue;
      }
      auto fast = read_log_fast(text);
      ASSERT_TRUE(fast.has_value()) << text;
      EXPECT_TRUE(identical(*fast, *general)) << text;
    }
  }
}

TEST(LogFastReader, ReadsHandEditsWithinTheSubsetAsTheGeneralReader) {
  const char* sessions[] = {
      // the writer's own session, keys unaligned and indented
      "[[session]]\ntitle=\"a\"\n  start = \"09:00\"   # c\nend = \"10:00\"#c\n",
      // arrays on one line, empty, without a final comma, with comments inside
      "[[session]]\nstart = \"09:00\"\ntrackers = [\"a\", \"b\"]\n",
      "[[session]]\nstart = \"09:00\"\ntrackers = []\n",
      "[[session]]\nstart = \"09:00\"\ntrackers = [ # open\n \"a\" # one\n , \"b\"\n\n]\n",
      // an absent key falls back to its older name
      "[[session]]\nstart = \"09:00\"\nalias = \"x\"\nobjective = \"o\"\naction = \"a\"\n",
      // scores: signs, zero, the 32-bit extremes
      "[[session]]\nstart = \"09:00\"\nreflection_score = +7\n",
      "[[session]]\nstart = \"09:00\"\nreflection_score = -0\n",
      "[[session]]\nstart = \"09:00\"\nreflection_score = 2147483647\n",
      "[[session]]\nstart = \"09:00\"\nreflection_score = -2147483648\n",
      // escapes of every kind, times with offsets and blanks
      "[[session]]\nstart = \"09:00\"\nnote = \"\\b\\t\\n\\f\\r\\\"\\\\\\u00e9\\U0001f600\\u0000\"\n",
      "[[session]]\nstart = \" 9:5 \"\nend = \"10:00+0100\"\n",
  };
  for (const char* s : sessions) expect_same_as_general(std::string(kHead) + s);
  expect_same_as_general("date=\"2025-03-04\"\ntimezone=\"UTC\"");
}

// A value the general reader drops is left to it, so that it is recorded.
TEST(LogFastReader, GivesUpOnValuesTheGeneralReaderDrops) {
  const char* sessions[] = {
      "title = 5\n",          "trackers = 3\n",
      "mode = [\"m\"]\n",       "title = \"t\"\nalias = \"x\"\n",
      "other = 1\n",          "list = []\n",
      "reflection_score = 2147483648\n",
      "reflection_score = -9223372036854775808\n",
  };
  for (const char* s : sessions) {
    std::string text = std::string(kHead) + "[[session]]\nstart = \"09:00\"\n" + s;
    EXPECT_FALSE(read_log_fast(text).has_value()) << text;
    auto general = Log::from_toml_text(text);
    ASSERT_TRUE(general.has_value()) << text;
    EXPECT_EQ(general->dropped().size(), 1u) << text;
  }
  std::string top = "date=\"2025-03-04\"\ntimezone=\"UTC\"\nextra = \"x\"\n";
  EXPECT_FALSE(read_log_fast(top).has_value());
  ASSERT_TRUE(Log::from_toml_text(top).has_value());
  EXPECT_EQ(Log::from_toml_text(top)->dropped()[0].describe("f"),
            "f: extra = \"x\" is not a known key");
}

TEST(LogFastReader, GivesUpOnAnythingOutsideTheSubset) {
  const std::string head(kHead);
  const std::string start = "[[session]]\nstart = \"09:00\"\n";
  std::string texts[] = {
      "",                                                  // no date
      "date = \"2025-03-04\"\n",                           // no zone
      "date = 2025-03-04\ntimezone = \"UTC\"\n",           // a TOML date
      "date = \"2025-02-30\"\ntimezone = \"UTC\"\n",       // no such day
      "date = \"2025-03-04\"\ntimezone = \"Mars/Base\"\n", // unknown zone
      "date = '2025-03-04'\ntimezone = \"UTC\"\n",         // literal string
      head + "note = \"\"\"x\"\"\"\n",                     // multi-line string
      head + "x = 1.5\n",                                  // float
      head + "x = true\n",                                 // boolean
      head + "x = 1_000\n",                                // underscore
      head + "x = 01\n",                                   // leading zero
      head + "x = 0x1F\n",                                 // hexadecimal
      head + "x = 99999999999999999999\n",                 // beyond 64 bits
      head + "x = {a = 1}\n",                              // inline table
      head + "a.b = \"x\"\n",                              // dotted key
      head + "\"a\" = \"x\"\n",                            // quoted key
      head + "version = \"2\"\n",                          // duplicate key
      head + "timeline = []\n",                            // sessions by another key
      head + "[session]\nstart = \"09:00\"\n",             // a table, not an array
      head + "[[timeline]]\nstart = \"09:00\"\n",          // another array of tables
      head + "[[session]] x\n",                            // junk after a header
      head + "[[session]]\ntitle = \"no start\"\n",         // missing start
      head + start + "end = \"25:00\"\n",                  // bad time
      head + start + "start = \"10:00\"\n",                // duplicate in a session
      head + start + "note = \"\\e\"\n",                   // escape of TOML 1.1
      head + start + "note = \"\\ud800\"\n",               // escaped surrogate
      head + start + "note = \"open\n",                    // unterminated string
      head + start + "trackers = [\"a\" \"b\"]\n",         // missing comma
      head + start + "trackers = [1]\n",                   // not a string
      head + start + "trackers = [\"a\",,]\n",             // empty element
      head + start + "title = \"a\" junk\n",               // junk after a value
      "\xEF\xBB\xBF" + head,                               // byte-order mark
      head + "x = \"a\tb\"\n",                             // tab
      "date = \"2025-03-04\"\r\ntimezone = \"UTC\"\r\n",   // carriage returns
      head + "# \xC0\xAF overlong\n",                      // invalid UTF-8
      head + "# \xED\xA0\x80 surrogate\n",                 // encoded surrogate
      head + "x = \"\x7F\"\n",                             // delete
  };
  for (const auto& text : texts) EXPECT_FALSE(read_log_fast(text).has_value()) << text;
}

TEST(LogFastReader, RefusesAControlCharacterAtAnyPosition) {
  std::string text = testing::worked_example_log().to_log_file({}).value();
  ASSERT_TRUE(read_log_fast(text).has_value());
  for (char control : {'\x01', '\t', '\r', '\x1F', '\x7F'}) {
    for (size_t i = 0; i < text.size(); ++i) {
      std::string changed = text;
      changed[i] = control;
      ASSERT_FALSE(read_log_fast(changed).has_value()) << int(control) << " at " << i;
    }
  }
}

TEST(LogFastReader, FromLogFileStillReportsTheGeneralReadersErrors) {
  EXPECT_THAT(Log::from_log_file("timezone = \"UTC\"\n"), FailsWith("Missing 'date' field"));
  std::string bad_start = std::string(kHead) + "[[session]]\nstart = \"9\"\n";
  EXPECT_THAT(Log::from_log_file(bad_start), FailsWith("Invalid time format: 9"));
}

TEST(LogFastReader, IdenticalComparesZonesToo) {
  auto london = zone("Europe/London");
  Session s = session("a", at(kDay, 9, 0, london));
  Session same_instant_in_utc = s;
  same_instant_in_utc.start = s.start.in_zone(zone("UTC"));
  ASSERT_EQ(s, same_instant_in_utc);  // equal by instant
  EXPECT_TRUE(identical(Log(kDay, london, {s}), Log(kDay, london, {s})));
  EXPECT_FALSE(identical(Log(kDay, london, {s}), Log(kDay, london, {same_instant_in_utc})));
  EXPECT_FALSE(identical(Log(kDay, london, {s}), Log(kDay, zone("UTC"), {s})));
  EXPECT_FALSE(identical(Log(kDay, london, {s}), Log(kDay, london, {s, s})));
}

}  // namespace
}  // namespace quor
