/*
 * Checks reading Config from TOML and writing it back. A timezone is required and must be valid,
 * and each role needs a name and may carry a free-form config table. Reader errors are worded as
 * the reader gives them, and unknown keys are dropped on the way through. with_system_timezone
 * falls back to UTC, with a warning on stderr, when the detected zone cannot be parsed.
 */
#include "quor/models/config.hpp"

#include <gtest/gtest.h>

#include "support/memory_storage.hpp"

namespace quor {
namespace {

using testing::FailsWith;

TEST(Config, ReadsZoneOnly) {
  // The role key may be absent; it then reads as an empty list.
  auto config = Config::from_toml("timezone = \"UTC\"\n");
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->timezone, "UTC");
  EXPECT_TRUE(config->role.empty());
}

TEST(Config, ReportsReaderErrors) {
  struct Case {
    const char* text;
    const char* message;
  };
  for (const auto& c : std::initializer_list<Case>{
           {"role = []\n", "missing field `timezone`"},
           {"timezone = \"Mars/Olympus\"\n", "'Mars/Olympus' is not a valid timezone"},
           {"timezone = \"UTC\"\n[[role]]\nconfig = {}\n", "missing field `name`"},
           {"timezone = 5\n", "invalid type: integer, expected a string"},
       }) {
    // Each text breaks one rule: the timezone is missing, the zone name is not valid, a role has
    // no name, or the timezone has the wrong type.
    EXPECT_THAT(Config::from_toml(c.text), FailsWith(c.message)) << c.text;
  }
  // Text the TOML parser itself cannot read also fails, with whatever message the parser gives.
  EXPECT_FALSE(Config::from_toml("timezone = ").has_value());
}

TEST(Config, RoundTripsRolesAndDropsUnknownKeys) {
  auto config = Config::from_toml(R"(
extra = 1
timezone = "Europe/London"
[[role]]
name = "dev"
unknown = true
[role.config]
rate = 1.5
tags = ["a", "b"]
nested = { x = 1, when = 2024-01-02T03:04:05Z }
[[role]]
name = "empty"
)");
  ASSERT_TRUE(config.has_value()) << config.error().full_text();
  ASSERT_EQ(config->role.size(), 2u);
  EXPECT_TRUE(config->role[1].config.empty());
  auto text = config->to_toml();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->find("extra"), std::string::npos);
  EXPECT_EQ(text->find("unknown"), std::string::npos);
  // rfind starting at 0 checks that the written text begins with the timezone line.
  EXPECT_EQ(text->rfind("timezone = \"Europe/London\"\n", 0), 0u);
  auto again = Config::from_toml(*text);
  ASSERT_TRUE(again.has_value()) << *text;
  // Reading the written text back gives an equal Config, so nested tables, arrays, floats and the
  // datetime survive the round trip.
  EXPECT_EQ(*again, *config);
}

TEST(Config, WritesEmptyRoleArray) {
  // With no roles, role is still written, as an empty array.
  EXPECT_EQ(*(Config{"UTC", {}}.to_toml()), "timezone = \"UTC\"\nrole = []\n");
}

TEST(Config, UnknownSystemZoneFallsBackToUtc) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", "Nowhere/Atlantis", 1);
  ::testing::internal::CaptureStderr();
  Config config = Config::with_system_timezone();
  std::string err = ::testing::internal::GetCapturedStderr();
  // TZ is restored before any assertion, so a failing check cannot leave it changed for later
  // tests.
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  EXPECT_EQ(config.timezone, "UTC");
  EXPECT_EQ(err, "Warning: Could not parse detected timezone 'Nowhere/Atlantis', defaulting to UTC\n");
}

}  // namespace
}  // namespace quor
