/*
 * Checks how a Timesheet is written as a JSON document, read back and signed. The canonical form
 * sorts members by name and escapes control characters. from_document reads that form, and older
 * texts with raw control characters, back to the same canonical text and signed message. sign adds
 * an Ed25519 signature over signed_message, whose member order is fixed. The helpers build a sheet
 * for one London date with a fixed compiled instant, so each test varies only the actor, the
 * timeline or the compiled time. Meta updates and TimesheetMeta's dict and JSON readers are
 * checked last, with both their lenient and their strict rules.
 */
#include "quor/models/timesheet.hpp"

#include <sodium.h>

#include <gtest/gtest.h>

#include "quor/utils/crypto.hpp"
#include "quor/utils/time_zone.hpp"
#include "support/memory_storage.hpp"

namespace quor {
namespace {

using namespace std::chrono_literals;
using testing::FailsWith;
using testing::Succeeds;

// The pointer is passed on without a check, so each name used in these tests must resolve.
const quor::TimeZone* zone(const char* name) { return find_time_zone(name); }

// extra adds time below the minute, so utc(2025, 3, 4, 17, 30, 250ms) is 17:30:00.250 UTC; this
// lets tests probe the fraction digits that get written.
ZonedInstant utc(int y, unsigned m, unsigned d, int hh, int mm, Nanos extra = Nanos{0}) {
  return ZonedInstant::utc(date::sys_days(date::year{y} / m / d) + std::chrono::hours(hh) +
                           std::chrono::minutes(mm) + extra);
}

// Only audience_id is set and the other fields keep their defaults, which later tests compare
// against after lenient reads drop bad values.
TimesheetMeta meta_for(std::string audience_id) {
  TimesheetMeta meta;
  meta.audience_id = std::move(audience_id);
  return meta;
}

// The default fixture is dated 2025-03-04, compiled at 17:30 UTC and zoned in Europe/London;
// CanonicalFormOfTheWorkedExample pins the text it produces.
Timesheet sheet(Actor actor = {}, std::vector<Session> timeline = {}) {
  return Timesheet::create(std::move(actor), CivilDate(2025, 3, 4), utc(2025, 3, 4, 17, 30),
                           zone("Europe/London"), std::move(timeline), {},
                           meta_for("acme"));
}

// A write failure is recorded as a test failure instead of aborting, and callers get an empty
// string, so the comparison that follows also fails and shows context.
std::string canonical(const Timesheet& t) {
  auto text = t.submittable_timesheet().canonical_form();
  EXPECT_THAT(text, Succeeds());
  return text.value_or("");
}

// Quotes the text without escaping it; it is only used for the version text, which holds no quote
// or backslash.
std::string json_string(const std::string& text) { return "\"" + text + "\""; }

// RFC 8032 test 1: its public key's SHA-256 gives the key id.
constexpr std::array<unsigned char, 32> kKey1 = {
    0x9d, 0x61, 0xb1, 0x9d, 0xef, 0xfd, 0x5a, 0x60, 0xba, 0x84, 0x4a, 0xf4, 0x92, 0xec, 0x2c, 0xc4,
    0x44, 0x49, 0xc5, 0x69, 0x7b, 0x32, 0x69, 0x19, 0x70, 0x3b, 0xac, 0x03, 0x1c, 0xae, 0x7f, 0x60};
// The signature tests match this against the inner map key of a signer's entry.
constexpr const char* kKeyId1 =
    "ed25519:21fe31dfa154a261626bf854046fd2271b7bed4b6abe45aa58877ef47f9721b9";

// Members are written in name order (actor, compiled, date, timeline, timezone, version) with no
// whitespace, and a compiled instant on a whole second has no fraction.
TEST(Timesheet, CanonicalFormOfTheWorkedExample) {
  std::string version = timesheet_version_text();
  EXPECT_EQ(version, "Zelnary-generated timesheet v1.0 please see https://quor.dev for details");
  EXPECT_EQ(canonical(sheet({{"role", "engineer"}})),
            R"({"actor":{"role":"engineer"},"compiled":"2025-03-04T17:30:00Z","date":"2025-03-04",)"
            R"("timeline":[],"timezone":"Europe/London","version":)" +
                json_string(version) + "}");
}

TEST(Timesheet, CanonicalFormOrdersSessionMembersAndEscapesControlCharacters) {
  Session s;
  s.title = "line\none \"two\"";
  s.trackers = {"jira:X-1"};
  s.start = utc(2025, 3, 4, 9, 0);
  s.reflection_score = 3;
  std::string text = canonical(sheet({{"n\\", "\x01\t"}}, {s}));
  EXPECT_EQ(text,
            "{\"actor\":{\"n\\\\\":\"\\u0001\\t\"},\"compiled\":\"2025-03-04T17:30:00Z\","
            "\"date\":\"2025-03-04\",\"timeline\":[{\"end\":null,\"impact\":null,\"mode\":null,"
            "\"note\":null,\"reflection_score\":3,\"role\":null,\"start\":\"2025-03-04T09:00:00Z\","
            "\"subject\":null,\"title\":\"line\\none \\\"two\\\"\",\"trackers\":[\"jira:X-1\"]}],"
            "\"timezone\":\"Europe/London\",\"version\":" +
                json_string(timesheet_version_text()) + "}");
  auto back = Timesheet::from_document(text);
  ASSERT_THAT(back, Succeeds());
  EXPECT_EQ(back->timeline[0].title, "line\none \"two\"");
  EXPECT_EQ(back->actor.at("n\\"), "\x01\t");
}

TEST(Timesheet, DocumentsWithRawControlCharactersStillRead) {
  // Written before control characters were escaped: the same timesheet, and
  // rewritten in the escaped form.
  Session s;
  s.title = "line\none";
  s.start = utc(2025, 3, 4, 9, 0);
  Timesheet expected = sheet({{"n", "\x01\t"}}, {s});
  std::string escaped = canonical(expected);
  std::string raw = escaped;
  // Each pattern occurs once in the escaped text, so each replace swaps its single occurrence back
  // to the raw character.
  for (auto [from, to] : {std::pair{"\\u0001", "\x01"}, {"\\t", "\t"}, {"\\n", "\n"}}) {
    raw.replace(raw.find(from), std::string_view(from).size(), to);
  }
  // Proves the replacements happened, so the read below really sees raw control characters.
  ASSERT_NE(raw, escaped);
  auto back = Timesheet::from_document(raw);
  ASSERT_THAT(back, Succeeds());
  EXPECT_EQ(back->actor, expected.actor);
  EXPECT_EQ(back->timeline[0].title, "line\none");
  // Writing again gives the escaped form, so an old document takes the new form on its next write.
  EXPECT_EQ(back->to_document().value_or(""), escaped);
}

// The fraction is cut to microseconds and written only when it is non-zero. 500ns writes no
// fraction and reads back 500ns earlier, and 1500ns writes .000001 and loses 500ns. A non-UTC zone
// writes its offset, so 08:00 UTC in Paris in January is 09:00+01:00, while Etc/UTC writes Z.
TEST(Timesheet, WritesCompiledInstants) {
  struct Case {
    ZonedInstant compiled;
    const char* text;
    Nanos truncated = Nanos{0};  // lost below the written microseconds
  };
  for (const auto& c : std::initializer_list<Case>{
           {utc(2025, 3, 4, 17, 30, 500ns), "2025-03-04T17:30:00Z", 500ns},
           {utc(2025, 3, 4, 17, 30, 250ms), "2025-03-04T17:30:00.250000Z"},
           {utc(2025, 3, 4, 17, 30, 1500ns), "2025-03-04T17:30:00.000001Z", 500ns},
           {utc(2025, 1, 10, 8, 0).in_zone(zone("Europe/Paris")), "2025-01-10T09:00:00+01:00"},
           {utc(2025, 1, 10, 8, 0).in_zone(zone("Etc/UTC")), "2025-01-10T08:00:00Z"},
       }) {
    Timesheet t = sheet();
    t.compiled = c.compiled;
    EXPECT_NE(canonical(t).find(std::string("\"compiled\":\"") + c.text + "\""), std::string::npos)
        << c.text;
    auto back = Timesheet::from_document(canonical(t));
    ASSERT_THAT(back, Succeeds());
    // Reading gives the compiled instant minus what was cut, so the round trip is exact at
    // microsecond precision.
    EXPECT_EQ(back->compiled, c.compiled - c.truncated);
  }
}

TEST(Timesheet, DocumentReadsBackToTheSameCanonicalForm) {
  // Signatures cover the written texts, so reading must keep their offsets.
  Session s;
  s.title = "t";
  s.start = utc(2025, 1, 10, 8, 15, 250ms).in_zone(zone("Europe/Paris"));
  s.end = utc(2025, 1, 10, 9, 0).in_zone(zone("Asia/Kolkata"));
  // The session starts in Paris and ends in Kolkata. With a Paris sheet the start reads back as
  // Europe/Paris. Otherwise only its +01:00 offset survives, and it reads back as Etc/GMT-1, where
  // tz names carry the inverted sign.
  for (const char* sheet_zone : {"Europe/Paris", "Europe/London", "UTC"}) {
    Timesheet t = Timesheet::create({{"role", "dev"}}, CivilDate(2025, 1, 10),
                                    utc(2025, 1, 10, 17, 0).in_zone(zone("Europe/London")),
                                    zone(sheet_zone), {s}, {}, meta_for("acme"));
    auto signed_sheet = t.sign("alice", kKey1);
    ASSERT_THAT(signed_sheet, Succeeds());
    std::string text = canonical(*signed_sheet);
    auto back = Timesheet::from_document(text);
    ASSERT_THAT(back, Succeeds());
    EXPECT_EQ(canonical(*back), text) << sheet_zone;
    // The signed message rebuilt from the read document must equal the one that was signed, or the
    // signature would stop verifying.
    EXPECT_EQ(*back->unsigned_timesheet().signed_message(),
              *t.unsigned_timesheet().signed_message())
        << sheet_zone;
    EXPECT_EQ(back->timeline[0].start.zone_name(),
              std::string_view(sheet_zone) == "Europe/Paris" ? "Europe/Paris" : "Etc/GMT-1")
        << "the offset is kept, in the timesheet's zone when it has it";
  }
}

TEST(Timesheet, DocumentRoundTripsWithoutOptionalMembers) {
  Session s;
  s.title = "t";
  s.start = utc(2025, 3, 4, 9, 0);
  s.end = utc(2025, 3, 4, 10, 0);
  Timesheet t = sheet({}, {s});
  std::string text = canonical(t);
  // An empty actor and no signatures leave both members out of the text entirely, rather than
  // writing them empty.
  EXPECT_EQ(text.find("\"actor\""), std::string::npos);
  EXPECT_EQ(text.find("\"signatures\""), std::string::npos);
  auto back = Timesheet::from_document(text);
  ASSERT_THAT(back, Succeeds());
  // Meta is not in the document, so the read sheet matches the original only after update_meta has
  // cleared it, and its meta is the default.
  EXPECT_EQ(*back, t.update_meta("", std::nullopt));
  EXPECT_EQ(back->meta, TimesheetMeta{});

  auto signed_sheet = sheet({{"role", "dev"}}, {s}).sign("me", kKey1);
  ASSERT_THAT(signed_sheet, Succeeds());
  auto signed_back = Timesheet::from_document(canonical(*signed_sheet));
  ASSERT_THAT(signed_back, Succeeds());
  EXPECT_EQ(signed_back->signatures, signed_sheet->signatures);
  EXPECT_EQ(signed_back->actor, signed_sheet->actor);
}

TEST(Timesheet, DocumentReadingFollowsTheReaderRules) {
  const std::string base =
      R"("version":"v","date":"2025-03-04","compiled":"2025-03-04T18:30:00+01:00",)"
      R"("timezone":"UTC","timeline":[])";
  // Unknown members such as extra are skipped, and a compiled time with an offset reads as the
  // same moment: 18:30+01:00 gives 17:30 UTC.
  auto read = Timesheet::from_document(R"({"extra":[1],)" + base + "}");
  ASSERT_THAT(read, Succeeds());
  EXPECT_EQ(read->version, "v");
  EXPECT_EQ(read->compiled, utc(2025, 3, 4, 17, 30));

  struct Case {
    std::string text;
    const char* message;
  };
  // A missing member, a repeated member, a non-string actor value and a signer that maps to a
  // string instead of a map each fail with a message naming the problem.
  for (const auto& c : std::initializer_list<Case>{
           {R"({"version":"v","date":"2025-03-04","compiled":"2025-03-04T18:30:00Z",)"
            R"("timezone":"UTC"})",
            "missing field `timeline`"},
           {"{" + base + R"(,"version":"w"})", "duplicate field `version`"},
           {"{" + base + R"(,"actor":{"a":1}})", "invalid type: integer, expected a string"},
           {"{" + base + R"(,"signatures":{"a":"b"}})",
            "invalid type: string, expected a map"},
       }) {
    EXPECT_THAT(Timesheet::from_document(c.text), FailsWith(c.message)) << c.text;
  }
  // Zone names are checked against the zone table when read, not just stored.
  EXPECT_THAT(Timesheet::from_document(R"({"version":"v","date":"2025-03-04",)"
                                       R"("compiled":"2025-03-04T18:30:00Z",)"
                                       R"("timezone":"Mars/Olympus","timeline":[]})"),
              FailsWith("'Mars/Olympus' is not a valid timezone"));
}

TEST(Timesheet, SignedMessageUsesFixedOrderAndOrdinaryEscaping) {
  Session s;
  s.title = "a\n\x1f/\"";
  s.start = utc(2025, 3, 4, 9, 0);
  auto message = sheet({{"role", "dev"}}, {s}).unsigned_timesheet().signed_message();
  ASSERT_THAT(message, Succeeds());
  EXPECT_EQ(*message, "{\"actor\":{\"role\":\"dev\"},\"version\":" +
                          json_string(timesheet_version_text()) +
                          ",\"date\":\"2025-03-04\",\"compiled\":\"2025-03-04T17:30:00Z\","
                          "\"timezone\":\"Europe/London\",\"timeline\":[{\"title\":"
                          "\"a\\n\\u001f/\\\"\",\"role\":null,\"impact\":null,\"mode\":null,"
                          "\"subject\":null,\"trackers\":[],\"start\":\"2025-03-04T09:00:00Z\","
                          "\"end\":null,\"note\":null}]}");
}

// Actor keys are sorted by raw byte value: Z comes before lowercase letters, a comes before ab,
// and the two-byte key starting with 0xc3 comes after all ASCII keys.
TEST(Timesheet, SignedMessageOrdersActorEntriesByKeyBytes) {
  Actor actor;
  for (const char* key : {"team", "name", "\xc3\xa9", "b", "a", "Z", "role", "id", "ab"}) {
    actor[key] = "v";
  }
  auto message = sheet(actor).unsigned_timesheet().signed_message();
  ASSERT_THAT(message, Succeeds());
  // Actor is written first and no value here holds a brace, so everything up to the first closing
  // brace is the actor object.
  EXPECT_EQ(message->substr(0, message->find('}') + 1),
            "{\"actor\":{\"Z\":\"v\",\"a\":\"v\",\"ab\":\"v\",\"b\":\"v\",\"id\":\"v\","
            "\"name\":\"v\",\"role\":\"v\",\"team\":\"v\",\"\xc3\xa9\":\"v\"}");
}

TEST(Timesheet, SignatureVerifiesOverTheSignedMessage) {
  Timesheet t = sheet({{"role", "dev"}});
  auto signed_sheet = t.sign("alice", kKey1);
  ASSERT_THAT(signed_sheet, Succeeds());
  ASSERT_EQ(signed_sheet->signatures.size(), 1u);
  const auto& entry = signed_sheet->signatures.at("alice");
  ASSERT_EQ(entry.size(), 1u);
  ASSERT_EQ(entry.begin()->first, kKeyId1);
  const std::string& hex = entry.begin()->second;
  // 64 signature bytes written as hex make 128 digits.
  ASSERT_EQ(hex.size(), 128u);

  unsigned char signature[64];
  // Decodes with libsodium, then verifies against the public key derived from the same seed, over
  // the message of the unsigned sheet.
  ASSERT_EQ(sodium_hex2bin(signature, 64, hex.data(), hex.size(), nullptr, nullptr, nullptr), 0);
  std::string message = *t.unsigned_timesheet().signed_message();
  auto public_key = ed25519_public_key(kKey1);
  EXPECT_EQ(crypto_sign_verify_detached(signature, as_bytes(message).data(), message.size(),
                                        public_key.data()),
            0);
  // sign returns a new sheet: the original keeps no signatures, and both share the same meta.
  EXPECT_TRUE(t.signatures.empty()) << "the receiver is unchanged";
  EXPECT_EQ(signed_sheet->meta, t.meta);
}

TEST(Timesheet, SigningAgainReplacesOnlyThatSignersEntry) {
  // A seed with a single non-zero byte gives a key id different from kKey1's, which the check on
  // b's entry relies on.
  Ed25519Seed other{};
  other[0] = 1;
  auto once = sheet().sign("a", other);
  ASSERT_THAT(once, Succeeds());
  auto both = once->sign("b", other);
  ASSERT_THAT(both, Succeeds());
  // Signing as a again with another key replaces a's single entry instead of adding a second key
  // id, and b's entry stays.
  auto twice = both->sign("a", kKey1);
  ASSERT_THAT(twice, Succeeds());
  ASSERT_EQ(twice->signatures.size(), 2u);
  ASSERT_EQ(twice->signatures.at("a").size(), 1u);
  EXPECT_EQ(twice->signatures.at("a").begin()->first, kKeyId1);
  EXPECT_NE(twice->signatures.at("b").begin()->first, kKeyId1);
  std::string text = canonical(*twice);
  // Signers are written in name order, so a comes before b.
  EXPECT_LT(text.find("\"a\":{"), text.find("\"b\":{"));
}

TEST(Timesheet, RefusesSigningKeysThatAreNot32Bytes) {
  // Lengths on both sides of 32, zero included, all fail with the same message.
  for (size_t size : {0u, 5u, 31u, 33u, 64u}) {
    std::vector<unsigned char> key(size, 1);
    EXPECT_THAT(sheet().sign("a", key), FailsWith("Signing key must be exactly 32 bytes"));
  }
}

TEST(Timesheet, MetaUpdatesKeepTheOtherFields) {
  // with_submission_result sets the status and error. log_hash is set directly so the checks can
  // show that later updates keep it.
  Timesheet failed = sheet().with_submission_result(SubmissionStatus::failed, "boom",
                                                    utc(2025, 3, 5, 8, 0));
  failed.meta.log_hash = "h";
  Timesheet moved = failed.update_meta("other", std::nullopt);
  // update_meta changes audience_id while log_hash, the failed status and its error carry over.
  EXPECT_EQ(moved.meta, (TimesheetMeta{"other", std::nullopt, "h", SubmissionStatus::failed,
                                       "boom"}));
  // A success sets submitted_at to the given time and clears the error.
  Timesheet ok = moved.with_submission_result(SubmissionStatus::success, std::nullopt,
                                              utc(2025, 3, 6, 8, 0));
  EXPECT_EQ(ok.meta, (TimesheetMeta{"other", utc(2025, 3, 6, 8, 0), "h",
                                    SubmissionStatus::success, std::nullopt}));
  // Each update returns a new sheet, so failed still has the original audience.
  EXPECT_EQ(failed.meta.audience_id, "acme");
}

TEST(TimesheetMeta, FromDictReadsTextsLeniently) {
  // Unknown keys are ignored. A submitted_at with an offset is converted to UTC, so 09:00+01:00
  // gives 08:00, and it is kept in the UTC zone.
  auto meta = TimesheetMeta::from_dict({{"audience_id", "acme"},
                                        {"submitted_at", "2025-03-05T09:00:00+01:00"},
                                        {"log_hash", "h"},
                                        {"submission_status", "partial"},
                                        {"submission_error", "e"},
                                        {"other", "x"}});
  ASSERT_THAT(meta, Succeeds());
  EXPECT_EQ(*meta, (TimesheetMeta{"acme", utc(2025, 3, 5, 8, 0), "h", SubmissionStatus::partial,
                                  "e"}));
  EXPECT_EQ(meta->submitted_at->zone_name(), "UTC");

  // Values that do not parse, such as a capitalised status or a submitted_at of yesterday, fall
  // back to their defaults instead of failing; only a missing audience_id is an error.
  auto lenient = TimesheetMeta::from_dict(
      {{"audience_id", "a"}, {"submission_status", "Failed"}, {"submitted_at", "yesterday"}});
  ASSERT_THAT(lenient, Succeeds());
  EXPECT_EQ(*lenient, meta_for("a"));
  EXPECT_THAT(TimesheetMeta::from_dict({{"log_hash", "h"}}),
              FailsWith("Missing 'audience_id' field"));
}

TEST(TimesheetMeta, DocumentWritesFixedOrderWithoutAbsentFields) {
  TimesheetMeta meta{"acme", utc(2025, 3, 5, 8, 0), "h", SubmissionStatus::failed, "e \"x\""};
  // Fields are written in declaration order, not sorted, and unset optional fields are left out
  // entirely.
  EXPECT_EQ(meta.to_json_text(),
            R"({"audience_id":"acme","submitted_at":"2025-03-05T08:00:00Z","log_hash":"h",)"
            R"("submission_status":"failed","submission_error":"e \"x\""})");
  EXPECT_EQ(meta_for("a").to_json_text(), R"({"audience_id":"a"})");
  auto back = TimesheetMeta::from_json_text(meta.to_json_text());
  ASSERT_THAT(back, Succeeds());
  EXPECT_EQ(*back, meta);
}

TEST(TimesheetMeta, DocumentReadingRules) {
  // Explicit nulls read as absent and unknown members are skipped. Unlike from_dict, a missing
  // audience_id, a wrongly cased status or a duplicate field each fail here.
  auto nulls = TimesheetMeta::from_json_text(
      R"({"audience_id":"a","submitted_at":null,"log_hash":null,"submission_status":null,)"
      R"("submission_error":null,"x":1})");
  ASSERT_THAT(nulls, Succeeds());
  EXPECT_EQ(*nulls, meta_for("a"));
  EXPECT_THAT(TimesheetMeta::from_json_text(R"({"log_hash":"h"})"),
              FailsWith("missing field `audience_id`"));
  EXPECT_THAT(
      TimesheetMeta::from_json_text(R"({"audience_id":"a","submission_status":"Failed"})"),
      FailsWith("unknown variant `Failed`, expected one of `success`, `failed`, `partial`"));
  EXPECT_THAT(TimesheetMeta::from_json_text(R"({"audience_id":"a","audience_id":"b"})"),
              FailsWith("duplicate field `audience_id`"));
}

}  // namespace
}  // namespace quor
