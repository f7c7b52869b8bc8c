/*
 * Checks that to_canonical_json gives one fixed text for any JSON value. Object keys are sorted by
 * their raw bytes at every depth, strings are escaped so that no byte below 0x20 remains, and
 * numbers are printed as the library prints them. Invalid UTF-8 and non-finite numbers are
 * refused. The canonical helper wraps the call so that a failure shows its full error text, and
 * the test goes on comparing instead of stopping.
 */
#include "utils/canonical_json.hpp"

#include <gtest/gtest.h>

#include "support/memory_storage.hpp"
#include "utils/json_reader.hpp"

namespace quor {
namespace {

using nlohmann::json;
using testing::FailsWith;

// Returns the empty string on failure so EXPECT_EQ still runs and reports. The streamed error text
// is built only when the check fails.
std::string canonical(const json& value) {
  auto text = to_canonical_json(value);
  EXPECT_TRUE(text.has_value()) << text.error().full_text();
  return text.value_or("");
}

TEST(CanonicalJson, OrdersKeysByBytesAtEveryDepth) {
  json value = {{"b", 1},
                {"a", {{"zz", true}, {"z", nullptr}, {"Z", 2}}},
                {"\xc3\xa9", 0},  // é sorts after every ASCII key
                {"~", 0},
                {"ab", json::array({json{{"y", 1}, {"x", 2}}})}};
  // Byte order puts "Z" before "z", "z" before "zz", and "~" before the multi-byte key. The object
  // inside the array under "ab" is sorted too.
  EXPECT_EQ(canonical(value),
            "{\"a\":{\"Z\":2,\"z\":null,\"zz\":true},\"ab\":[{\"x\":2,\"y\":1}],\"b\":1,\"~\":0,"
            "\"\xc3\xa9\":0}");
}

TEST(CanonicalJson, OrderedInputIsReorderedToo) {
  nlohmann::ordered_json value;
  value["version"] = "v";
  value["actor"] = nlohmann::ordered_json::object();
  // ordered_json keeps insertion order, version before actor, yet the output is still sorted.
  auto text = to_canonical_json(value);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"({"actor":{},"version":"v"})");
}

TEST(CanonicalJson, EscapesQuoteBackslashAndControlCharacters) {
  std::string raw = "q\"b\\n\nt\tc\x01/s\x1f\x7f\b\f\r\xc3\xa9";
  std::string escaped = "\"q\\\"b\\\\n\\nt\\tc\\u0001/s\\u001f\x7f\\b\\f\\r\xc3\xa9\"";
  EXPECT_EQ(canonical(json{{raw, raw}}), "{" + escaped + ":" + escaped + "}");
  EXPECT_EQ(canonical(json(std::string(1, '\0'))), "\"\\u0000\"");
}

TEST(CanonicalJson, EveryControlCharacterReadsBack) {
  std::string all;
  for (int c = 0; c < 0x20; ++c) all += static_cast<char>(c);
  std::string text = canonical(json{{"k", all}});
  // No byte of the output is below 0x20, and the strict parser gives back all 32 control bytes
  // unchanged.
  for (char c : text) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
  auto back = parse_json_strict(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ((*back)["k"], all);
}

TEST(CanonicalJson, WritesNumbersAsTheLibraryDoes) {
  // The unsigned 64-bit maximum keeps all its digits, and 1.5 prints with no trailing zeros.
  EXPECT_EQ(canonical(json::array({-3, 18446744073709551615ull, 1.5, 0})),
            "[-3,18446744073709551615,1.5,0]");
}

TEST(CanonicalJson, RefusesTextJsonCannotHold) {
  // A stray 0xff byte in a value and a cut-off sequence in a key both fail. NaN has no JSON form.
  EXPECT_THAT(to_canonical_json(json("\xff")), FailsWith("Invalid UTF-8 in JSON string"));
  EXPECT_THAT(to_canonical_json(json{{"\xc3", 1}}), FailsWith("Invalid UTF-8 in JSON string"));
  EXPECT_THAT(to_canonical_json(json(std::nan(""))),
              FailsWith("Cannot write a non-finite number as JSON"));
}

}  // namespace
}  // namespace quor
