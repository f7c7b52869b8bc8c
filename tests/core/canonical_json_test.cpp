#include "quor/utils/canonical_json.hpp"

#include <gtest/gtest.h>

#include "support/memory_storage.hpp"

namespace quor {
namespace {

using nlohmann::json;
using testing::FailsWith;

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
  EXPECT_EQ(canonical(value),
            "{\"a\":{\"Z\":2,\"z\":null,\"zz\":true},\"ab\":[{\"x\":2,\"y\":1}],\"b\":1,\"~\":0,"
            "\"\xc3\xa9\":0}");
}

TEST(CanonicalJson, OrderedInputIsReorderedToo) {
  nlohmann::ordered_json value;
  value["version"] = "v";
  value["actor"] = nlohmann::ordered_json::object();
  auto text = to_canonical_json(value);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"({"actor":{},"version":"v"})");
}

TEST(CanonicalJson, EscapesOnlyQuoteAndBackslash) {
  std::string raw = "q\"b\\n\nt\tc\x01/s";
  EXPECT_EQ(canonical(json{{raw, raw}}),
            "{\"q\\\"b\\\\n\nt\tc\x01/s\":\"q\\\"b\\\\n\nt\tc\x01/s\"}");
}

TEST(CanonicalJson, WritesNumbersAsTheLibraryDoes) {
  EXPECT_EQ(canonical(json::array({-3, 18446744073709551615ull, 1.5, 0})),
            "[-3,18446744073709551615,1.5,0]");
}

TEST(CanonicalJson, RefusesTextJsonCannotHold) {
  EXPECT_THAT(to_canonical_json(json("\xff")), FailsWith("Invalid UTF-8 in JSON string"));
  EXPECT_THAT(to_canonical_json(json{{"\xc3", 1}}), FailsWith("Invalid UTF-8 in JSON string"));
  EXPECT_THAT(to_canonical_json(json(std::nan(""))),
              FailsWith("Cannot write a non-finite number as JSON"));
}

}  // namespace
}  // namespace quor
