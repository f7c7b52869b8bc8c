/*
 * Tests how a Session is read from a TOML table, from a dictionary of typed values and from JSON
 * text. It also covers how duration and elapsed time are computed, how sessions compare, how they
 * are written as JSON, and the strict JSON reader underneath. TOML and dictionary reads place
 * wall-clock times on a given day in a given zone, while JSON reads and writes RFC 3339 instants.
 * The helpers parse TOML and then read the table for a day and zone, and they turn RFC 3339 text
 * into an instant, dereferenced unchecked. Error cases are matched on the outermost message.
 */
#include "quor/models/session.hpp"

#include <gtest/gtest.h>

#include "models/session_json.hpp"
#include "models/session_toml.hpp"
#include "quor/utils/time_zone.hpp"
#include "support/memory_storage.hpp"
#include "utils/json_reader.hpp"
#include "utils/toml_reader.hpp"

namespace quor {
namespace {

using namespace std::chrono_literals;
using testing::FailsContaining;
using testing::FailsWith;

const quor::TimeZone* zone(const char* name) { return find_time_zone(name); }
const CivilDate kDay{2025, 3, 4};

Result<Session> from_toml(const char* text, CivilDate day = kDay,
                          const char* zone_name = "Europe/London") {
  auto table = parse_toml(text);
  if (!table) return std::unexpected(table.error());
  return session_from_toml_table(*table, day, zone(zone_name));
}

ZonedInstant utc(const char* rfc3339) { return *parse_rfc3339(rfc3339); }

TEST(Session, TableTextFieldsFallBackOnlyWhenTheMainKeyIsMissing) {
  struct Case {
    const char* toml;
    std::optional<std::string> title, impact, mode;
  };
  // The fallback keys alias, objective and action count only when title, impact and mode are
  // absent. A present key of the wrong type blocks the fallback and leaves the field empty, and an
  // empty title string is kept.
  for (const Case& c : std::initializer_list<Case>{
           {"alias = 'A'\nobjective = 'O'\naction = 'X'", "A", "O", "X"},
           {"title = 'T'\nalias = 'A'\nimpact = 'I'\nobjective = 'O'", "T", "I", std::nullopt},
           {"title = 5\nalias = 'A'\nimpact = true\nobjective = 'O'\nmode = []\naction = 'X'",
            std::nullopt, std::nullopt, std::nullopt},
           {"title = ''", "", std::nullopt, std::nullopt},
       }) {
    auto s = from_toml((std::string(c.toml) + "\nstart = '09:00'").c_str());
    ASSERT_TRUE(s.has_value()) << c.toml;
    EXPECT_EQ(s->title, c.title) << c.toml;
    EXPECT_EQ(s->impact, c.impact) << c.toml;
    EXPECT_EQ(s->mode, c.mode) << c.toml;
  }
}

TEST(Session, TableTrackersScoresAndEndKeepOnlyWellTypedValues) {
  struct Case {
    const char* toml;
    std::vector<std::string> trackers;
    std::optional<std::int32_t> score;
  };
  // A lone tracker string becomes a one-item list and non-string items are dropped. A score
  // outside 32 bits, a float or a string leaves no score.
  for (const Case& c : std::initializer_list<Case>{
           {"trackers = 'A'\nreflection_score = -2", {"A"}, -2},
           {"trackers = ['A', 3, 'B']\nreflection_score = 3000000000", {"A", "B"}, std::nullopt},
           {"trackers = 7\nreflection_score = 1.5", {}, std::nullopt},
           {"reflection_score = '4'", {}, std::nullopt},
       }) {
    auto s = from_toml((std::string(c.toml) + "\nstart = '09:00'").c_str());
    ASSERT_TRUE(s.has_value()) << c.toml;
    EXPECT_EQ(s->trackers, c.trackers) << c.toml;
    EXPECT_EQ(s->reflection_score, c.score) << c.toml;
  }
  // An end given as a TOML time value rather than a string is ignored, so the session stays open.
  auto literal_end = from_toml("start = '09:00'\nend = 10:00:00");
  ASSERT_TRUE(literal_end.has_value());
  EXPECT_TRUE(literal_end->is_open());
}

TEST(Session, TableReadsEveryFieldAndTimesInTheLogZone) {
  // On 2025-07-04 London is at UTC+1, so 09:00 is 08:00Z. The end's own -05:00 offset puts 10:30
  // at 15:30Z, and that instant is then shown in the log zone; the unknown key extra is ignored.
  auto s = from_toml(
      "title='T'\nrole='R'\nimpact='I'\nmode='M'\nsubject='S'\nstart='09:00'\n"
      "end='10:30-05:00'\nnote='N'\nreflection='F'\nextra=1",
      {2025, 7, 4});
  ASSERT_TRUE(s.has_value()) << s.error().full_text();
  EXPECT_EQ(s->role, "R");
  EXPECT_EQ(s->subject, "S");
  EXPECT_EQ(s->note, "N");
  EXPECT_EQ(s->reflection, "F");
  EXPECT_EQ(s->start, utc("2025-07-04T08:00:00Z"));
  EXPECT_EQ(s->end, utc("2025-07-04T15:30:00Z"));
  EXPECT_EQ(s->end->zone_name(), "Europe/London");
}

TEST(Session, TableErrorsEndTheRead) {
  EXPECT_THAT(from_toml("title = 'x'"), FailsWith("Missing 'start' field in session"));
  EXPECT_THAT(from_toml("start = 9"), FailsWith("Missing 'start' field in session"));
  // 01:30 does not exist in London on 2025-03-30 and occurs twice on 2025-10-26, so both are
  // refused. The message writes the hour without a leading zero.
  EXPECT_THAT(from_toml("start = '01:30'", {2025, 3, 30}),
              FailsWith("Invalid datetime: 2025-03-30 1:30"));
  EXPECT_THAT(from_toml("start = '01:30'", {2025, 10, 26}),
              FailsWith("Invalid datetime: 2025-10-26 1:30"));
  EXPECT_THAT(from_toml("start = '09:00'\nend = '9'"), FailsWith("Invalid time format: 9"));
  // An explicit offset settles the doubled hour: 01:30 at +01:00 is 00:30Z.
  auto offset = from_toml("start = '01:30+0100'", {2025, 10, 26});
  ASSERT_TRUE(offset.has_value());
  EXPECT_EQ(offset->start, utc("2025-10-26T00:30:00Z"));
}

TEST(Session, DictionaryUsesStrictWallClockTexts) {
  SessionDict dict{{"alias", std::string("Standup")},
                   {"trackers", std::vector<std::string>{"a:1", "a:2"}},
                   {"start", std::string("9:00")},
                   {"end", std::string("09:30")},
                   {"reflection_score", std::int32_t{4}}};
  // New York is at UTC-5 on 2025-03-04, so the one-digit hour 9:00 reads as 14:00Z. Alias fills
  // the missing title.
  auto s = Session::from_dict_with_tz(dict, kDay, zone("America/New_York"));
  ASSERT_TRUE(s.has_value()) << s.error().full_text();
  EXPECT_EQ(s->title, "Standup");
  EXPECT_EQ(s->trackers, (std::vector<std::string>{"a:1", "a:2"}));
  EXPECT_EQ(s->start, utc("2025-03-04T14:00:00Z"));
  EXPECT_EQ(s->duration(), Nanos(30min));
  EXPECT_EQ(s->reflection_score, 4);

  struct Case {
    SessionDict dict;
    const char* message;
  };
  // Unlike the TOML read, the dictionary refuses an offset in the time text, and it refuses
  // seconds too.
  for (const Case& c : std::initializer_list<Case>{
           {{{"title", std::string("x")}}, "Missing 'start' field in session dict"},
           {{{"start", std::int32_t{9}}}, "Missing 'start' field in session dict"},
           {{{"start", std::string("09:00+01:00")}},
            "Fixed-offset time strings like '09:00+01:00' are not allowed. Use HH:MM format."},
           {{{"start", std::string("09:00:00")}}, "Invalid time format: 09:00:00"},
           {{{"start", std::string("09:00")}, {"end", std::string("9")}},
            "Invalid time format: 9"},
       }) {
    EXPECT_THAT(Session::from_dict_with_tz(c.dict, kDay, zone("UTC")), FailsWith(c.message));
  }
}

TEST(Session, DictionaryIgnoresWrongKindsAndKeepsOpenWithoutEnd) {
  // A title of the wrong kind still blocks the alias fallback. An end that is not a string is
  // dropped rather than failing, which leaves the session open.
  SessionDict dict{{"title", std::int32_t{5}},
                   {"alias", std::string("ignored")},
                   {"trackers", std::string("solo")},
                   {"start", std::string("09:00")},
                   {"end", std::vector<std::string>{"10:00"}},
                   {"reflection_score", std::string("4")}};
  auto s = Session::from_dict_with_tz(dict, kDay, zone("UTC"));
  ASSERT_TRUE(s.has_value());
  EXPECT_FALSE(s->title.has_value());
  EXPECT_EQ(s->trackers, std::vector<std::string>{"solo"});
  EXPECT_TRUE(s->is_open());
  EXPECT_FALSE(s->reflection_score.has_value());
}

TEST(Session, DurationAndElapsed) {
  Session s;
  s.start = utc("2025-03-04T09:00:00Z");
  // duration fails for an open session, while elapsed measures up to the given instant and goes
  // negative before the start.
  EXPECT_THAT(s.duration(), FailsWith("Cannot compute duration: session has no end time"));
  EXPECT_EQ(s.elapsed(s.start + 90s), Nanos(90s));
  EXPECT_EQ(s.elapsed(s.start - 1s), Nanos(-1s));
  s.end = s.start;
  EXPECT_EQ(s.duration(), Nanos(0));
  s.end = s.start - 1s;
  EXPECT_THAT(s.duration(), FailsWith("Cannot compute duration: end time is before start time"));
  // With the end before the start, duration reports an error but elapsed throws.
  EXPECT_THROW(s.elapsed(s.start), InternalFailure);
  // Spans past 64-bit nanoseconds fail instead of wrapping around.
  s.start = utc("1700-01-01T00:00:00Z");
  // The span from 1700 to 2250 is 550 years, roughly twice the limit the message names.
  s.end = utc("2250-01-01T00:00:00Z");
  EXPECT_THAT(s.duration(),
              FailsWith("Cannot compute duration: the session spans more than 292 years"));
  s.end.reset();
  // An open session measured over the same span throws instead of reporting an error.
  EXPECT_THROW(s.elapsed(utc("2250-01-01T00:00:00Z")), InternalFailure);
}

TEST(Session, EqualityComparesInstantsAndTellsAbsentFromEmpty) {
  Session a;
  a.start = utc("2025-03-04T09:00:00Z");
  Session b = a;
  // Equality looks only at the instant, so the same start shown in Paris still matches. An absent
  // field differs from an empty note or a zero score.
  b.start = a.start.in_zone(zone("Europe/Paris"));
  EXPECT_EQ(a, b);
  b.end = a.start;
  EXPECT_NE(a, b);
  Session c = a;
  c.note = "";
  EXPECT_NE(a, c);
  c.note.reset();
  c.reflection_score = 0;
  EXPECT_NE(a, c);
}

TEST(Session, JsonWritesMembersInFieldOrder) {
  Session s;
  s.title = "Standup";
  s.trackers = {"jira:1"};
  s.start = utc("2025-03-04T09:00:00Z").in_zone(zone("Europe/Paris"));
  // Absent text fields are written as null in field order, and the start keeps its Paris offset
  // (10:00+01:00). reflection_score and reflection are left out while absent.
  EXPECT_EQ(s.to_json_text(),
            R"({"title":"Standup","role":null,"impact":null,"mode":null,"subject":null,)"
            R"("trackers":["jira:1"],"start":"2025-03-04T10:00:00+01:00","end":null,"note":null})");
  s.end = utc("2025-03-04T09:15:00.25Z");
  s.reflection_score = -3;
  s.reflection = "ok";
  // A quarter second is written with six fraction digits, and reflection comes last once present.
  EXPECT_EQ(session_to_json(s)["end"], "2025-03-04T09:15:00.250000Z");
  EXPECT_EQ(session_to_json(s).back(), "ok");
  auto back = Session::from_json_text(s.to_json_text());
  ASSERT_TRUE(back.has_value()) << back.error().full_text();
  EXPECT_EQ(*back, s);
  EXPECT_EQ(back->to_json_text(), s.to_json_text()) << "offsets are read back as written";
}

TEST(Session, JsonReadAcceptsAlternativeNamesAndSingleTracker) {
  // JSON accepts the same alternative names as the table, a lone tracker string, and unknown
  // members of any shape. An end of null leaves the session open.
  auto s = Session::from_json_text(
      R"({"alias":"A","objective":"O","action":"X","trackers":"t","start":"2025-03-04T09:00:00Z",)"
      R"("end":null,"unknown":[1,{"x":2}]})");
  ASSERT_TRUE(s.has_value()) << s.error().full_text();
  EXPECT_EQ(s->title, "A");
  EXPECT_EQ(s->impact, "O");
  EXPECT_EQ(s->mode, "X");
  EXPECT_EQ(s->trackers, std::vector<std::string>{"t"});
  EXPECT_TRUE(s->is_open());
}

TEST(Session, JsonReadRefusesMalformedDocuments) {
  const std::string times = R"("start":"2025-03-04T09:00:00Z","end":null)";
  struct Case {
    std::string json;
    const char* message;
  };
  // start and end must both be present, though end may be null. title and alias together count as
  // the same field given twice, and a score past 32 bits is refused here rather than dropped as
  // the table read does.
  for (const Case& c : std::initializer_list<Case>{
           {R"({"end":null})", "missing field `start`"},
           {R"({"start":"2025-03-04T09:00:00Z"})", "missing field `end`"},
           {"{" + times + R"(,"note":"a","note":"b"})", "duplicate field `note`"},
           {"{" + times + R"(,"title":"a","alias":"b"})", "duplicate field `title`"},
           {"{" + times + R"(,"trackers":5})",
            "invalid type: integer, expected a string or array of strings"},
           {"{" + times + R"(,"trackers":[1]})", "invalid type: integer, expected a string"},
           {"{" + times + R"(,"title":false})", "invalid type: boolean, expected a string"},
           {"{" + times + R"(,"reflection_score":3000000000})",
            "invalid value: integer `3000000000`, expected i32"},
           {R"({"start":null,"end":null})", "invalid type: null, expected a string"},
           {"[1]", "invalid type: sequence, expected struct Session"},
       }) {
    EXPECT_THAT(Session::from_json_text(c.json), FailsWith(c.message)) << c.json;
  }
  // A bare wall-clock time is not enough in JSON, which needs a full RFC 3339 instant.
  EXPECT_THAT(Session::from_json_text(R"({"start":"09:00","end":null})"),
              FailsContaining("Invalid RFC 3339"));
  EXPECT_FALSE(Session::from_json_text("{").has_value());
}

TEST(JsonReader, RefusesRepeatedMembersAtAnyDepthAndDeepNesting) {
  EXPECT_THAT(parse_json_strict(R"({"a":[{"b":1,"b":2}]})"), FailsWith("duplicate field `b`"));
  // 256 levels of nesting are accepted and 257 are refused. Duplicates are caught inside arrays
  // too, and text after the document fails.
  EXPECT_THAT(parse_json_strict(std::string(257, '[') + std::string(257, ']')),
              FailsWith("nesting too deep (more than 256 levels)"));
  EXPECT_TRUE(parse_json_strict(std::string(256, '[') + std::string(256, ']')).has_value());
  auto ok = parse_json_strict(R"({"a":[1,{"b":null}],"c":"d"})");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ((*ok)["a"][1]["b"], nullptr);
  EXPECT_FALSE(parse_json_strict("{} x").has_value());
}

TEST(JsonReader, ReadsControlCharactersWrittenRawInStrings) {
  // The C++ text holds a raw tab in the key and a raw newline in the value, and both are accepted
  // inside strings. A stray control byte between tokens fails the parse.
  auto read = parse_json_strict("{\"a\\\"\tb\":\"x\ny\\\\\"}\n");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ((*read)["a\"\tb"], "x\ny\\");
  EXPECT_FALSE(parse_json_strict("{\"a\":\n1\x01}").has_value());
}

}  // namespace
}  // namespace quor
