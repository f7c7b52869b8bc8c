/*
 * Checks that Plan reads its TOML text into fields and writes it back. It also checks that
 * malformed input is rejected with the line and field at fault, and that plan file names of the
 * form source.YYYYMMDD.toml are parsed and built. Most tests go through the read helper, which
 * records a failed parse as a test failure and then carries on with a default Plan so later
 * expectations still run. The round-trip tests compare to_toml output with the input text, or
 * re-read it and compare whole Plans, so the writer's key order and quoting are pinned down.
 */
#include "quor/models/plan.hpp"

#include <gtest/gtest.h>

#include "support/memory_storage.hpp"

namespace quor {
namespace {

using testing::FailsWith;
using testing::Succeeds;

// The text is in the writer's own layout: top-level keys first, then the trackers table, then one
// [[hints]] entry. Keeping it exact lets the first test compare to_toml with it byte for byte.
// Keys absent here, such as impacts, must stay absent on write.
constexpr const char* kExample = R"(source = "acme"
valid_from = "2025-03-01"
valid_until = "2025-03-31"
roles = ["engineer", "reviewer"]
modes = ["deep-work"]
subjects = ["checkout"]

[trackers]
PRJ-12 = "Checkout redesign"

[[hints]]
title = "Checkout redesign"
role = "acme:engineer"
trackers = ["acme:PRJ-12"]
)";

// On failure Succeeds records the error without stopping the test, and an empty Plan is returned
// so each caller expectation fails on its own instead of value() throwing.
Plan read(std::string_view text) {
  auto plan = Plan::from_toml(text);
  EXPECT_THAT(plan, Succeeds());
  return plan.value_or(Plan{});
}

TEST(Plan, ReadsAndWritesTheExampleUnchanged) {
  Plan plan = read(kExample);
  EXPECT_EQ(plan.source, "acme");
  EXPECT_EQ(plan.valid_from, CivilDate(2025, 3, 1));
  EXPECT_EQ(plan.valid_until, CivilDate(2025, 3, 31));
  EXPECT_EQ(plan.roles, (std::vector<std::string>{"engineer", "reviewer"}));
  EXPECT_TRUE(plan.impacts.empty());
  EXPECT_EQ(plan.trackers.at("PRJ-12"), "Checkout redesign");
  ASSERT_EQ(plan.hints.size(), 1u);
  EXPECT_EQ(plan.hints[0].role, "acme:engineer");
  EXPECT_FALSE(plan.hints[0].impact.has_value());
  // Equality with the input shows that empty lists and unset hint fields are left out of the
  // output rather than written as empty values.
  EXPECT_EQ(plan.to_toml(), kExample);
}

TEST(Plan, WritesOnlySourceAndStartWhenEmpty) {
  Plan plan{.source = "local", .valid_from = CivilDate(2025, 3, 1)};
  // Only the two required fields appear; the unset valid_until, empty lists and the empty trackers
  // table produce no lines.
  EXPECT_EQ(plan.to_toml(), "source = \"local\"\nvalid_from = \"2025-03-01\"\n");
}

TEST(Plan, ReadsAlternativeNamesAndWritesTheMainOnes) {
  Plan plan = read(R"(
source = "s"
valid_from = "2025-03-01"
actions = ["a", "a"]
objectives = ["o"]
unknown = 1
[[hints]]
title = "t"
objective = "ignored"
action = "ignored"
)");
  // actions and objectives are read into modes and impacts, and a repeated list entry is kept as
  // given.
  EXPECT_EQ(plan.modes, (std::vector<std::string>{"a", "a"}));
  EXPECT_EQ(plan.impacts, (std::vector<std::string>{"o"}));
  // Inside a hint the keys objective and action are not read as alternatives, so impact and mode
  // stay unset.
  EXPECT_FALSE(plan.hints[0].impact.has_value());
  EXPECT_FALSE(plan.hints[0].mode.has_value());
  auto text = plan.to_toml().value();
  // The writer uses only the main names, with modes written before impacts, and drops the unknown
  // top-level key.
  EXPECT_NE(text.find("modes = [\"a\", \"a\"]\nimpacts = [\"o\"]\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("actions"), std::string::npos);
  EXPECT_EQ(text.find("unknown"), std::string::npos);
}

TEST(Plan, RefusesBadFiles) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The two required fields alone; the last check shows they are enough for a valid plan.
  const std::string head = "source = \"s\"\nvalid_from = \"2025-03-01\"\n";
  // Messages give the 1-based line of the offending key and its path, and hints are counted from
  // 1, so the second [[hints]] entry is hints[2]. An unquoted TOML date is refused by type, while
  // a quoted but impossible date such as 2025-02-30 fails the calendar check. Giving both a main
  // key and its alternative counts as a duplicate.
  for (const auto& c : std::initializer_list<Case>{
           {"valid_from = \"2025-03-01\"\n", "missing field `source`"},
           {"source = \"s\"\n", "missing field `valid_from`"},
           {"source = \"s\"\nvalid_from = 2025-03-01\n",
            "line 2: valid_from: invalid type: local date, expected a string"},
           {"source = \"s\"\nvalid_from = \"2025-02-30\"\n",
            "line 2: valid_from: '2025-02-30' is not a date YYYY-MM-DD: input is out of range"},
           {"source = \"s\"\nvalid_from = \"2025-03-01\"\nvalid_until = 2025-03-31\n",
            "line 3: valid_until: invalid type: local date, expected a string"},
           {"source = \"s\"\nvalid_from = \"2025-03-01\"\nimpacts = []\nobjectives = []\n",
            "duplicate field `impacts`"},
           {"source = \"s\"\nvalid_from = \"2025-03-01\"\nmodes = []\nactions = []\n",
            "duplicate field `modes`"},
           {"source = \"s\"\nvalid_from = \"2025-03-01\"\n[[hints]]\ntitle = \"t\"\n"
            "[[hints]]\ntitle = \"u\"\nmode = 1\n",
            "line 7: hints[2].mode: invalid type: integer, expected a string"},
           {"source = 1\n", "line 1: source: invalid type: integer, expected a string"},
           {"source = \"s\"\nvalid_from = \"2025-03-01\"\nactions = \"a\"\n",
            "line 3: actions: invalid type: string, expected a sequence"},
           {"source = \"s\"\nvalid_from = \"2025-03-01\"\n[[hints]]\nrole = \"r\"\n",
            "line 3: hints[1]: missing field `title`"},
           {"source = \"s\"\nvalid_from = \"2025-03-01\"\nroles = \"r\"\n",
            "line 3: roles: invalid type: string, expected a sequence"},
           {"source = \"s\"\nvalid_from = \"2025-03-01\"\nroles = [1]\n",
            "line 3: roles: invalid type: integer, expected a string"},
           {"source = \"s\"\nvalid_from = \"2025-03-01\"\ntrackers = { a = 1 }\n",
            "line 3: trackers: invalid type: integer, expected a string"},
       }) {
    EXPECT_THAT(Plan::from_toml(c.text), FailsWith(c.message)) << c.text;
  }
  // A TOML syntax error only has to fail; its message is not pinned.
  EXPECT_FALSE(Plan::from_toml("source = ").has_value());
  EXPECT_THAT(Plan::from_toml(head), Succeeds());
}

TEST(Plan, RoundTripsTrackersAndAwkwardText) {
  // Quotes, a backslash, a newline, a non-ASCII letter, a tab, a space in a key and an empty key
  // all need escaping or quoting by the writer for read to return an equal Plan.
  Plan plan{.source = "we \"quote\" \\ ü\n", .valid_from = CivilDate(2025, 1, 2)};
  for (int i = 0; i < 10; ++i) plan.trackers["T-" + std::to_string(i)] = "name " + std::to_string(i);
  plan.trackers["key with space"] = "tab\there";
  plan.trackers[""] = "empty id";
  plan.hints.push_back({.title = "h", .subject = "s:x", .trackers = {"a", "b"}});
  auto text = plan.to_toml();
  ASSERT_THAT(text, Succeeds());
  EXPECT_EQ(read(*text), plan) << *text;
}

TEST(Plan, IdIsTheSlugOfTheSource) {
  // In these cases the slug is lower-cased with a run of other characters turned into one hyphen
  // and none kept at either end: 'Acme Corp.' gives 'acme-corp', and a source of only dots gives
  // an empty id.
  EXPECT_EQ((Plan{.source = "Acme Corp."}).id(), "acme-corp");
  EXPECT_EQ((Plan{.source = "..."}).id(), "");
}

TEST(PlanFileName, RecognisesOnlyWellFormedNames) {
  struct Case {
    const char* name;
    const char* source;  // null: not a plan file
    CivilDate date;
  };
  // The date is the last dot-separated part before .toml and must be exactly eight digits forming
  // a real date; everything before it, dots included, is the source, which must not be empty. So
  // x.20240101.20250301.toml splits at its last date.
  for (const auto& c : std::initializer_list<Case>{
           {"local.20250301.toml", "local", CivilDate(2025, 3, 1)},
           {"a.b.20250301.toml", "a.b", CivilDate(2025, 3, 1)},
           {"team.alpha.20250301.toml", "team.alpha", CivilDate(2025, 3, 1)},
           {"x.20240101.20250301.toml", "x.20240101", CivilDate(2025, 3, 1)},
           {"local.2025031.toml", nullptr, {}},
           {"local.20251301.toml", nullptr, {}},
           {"local.20250230.toml", nullptr, {}},
           {"local.toml", nullptr, {}},
           {".20250301.toml", nullptr, {}},
           {"local.20250301.toml.bak", nullptr, {}},
           {"local.202503011.toml", nullptr, {}},
       }) {
    auto parsed = parse_plan_file_name(c.name);
    if (c.source == nullptr) {
      EXPECT_FALSE(parsed.has_value()) << c.name;
      continue;
    }
    ASSERT_TRUE(parsed.has_value()) << c.name;
    EXPECT_EQ(parsed->source, c.source);
    EXPECT_EQ(parsed->date, c.date) << c.name;
  }
}

TEST(PlanFileName, IsBuiltFromSourceAndStart) {
  EXPECT_EQ(plan_file_name("local", CivilDate(2025, 3, 1)), "local.20250301.toml");
  EXPECT_EQ(plan_file_name("a.b", CivilDate(2025, 12, 9)), "a.b.20251209.toml");
  // The source is checked before the name is built, so a path-like or empty source fails instead
  // of producing a file name.
  EXPECT_THAT(plan_file_name("../x", CivilDate(2025, 3, 1)),
              FailsWith("Invalid plan source name '../x'"));
  EXPECT_THAT(plan_file_name("", CivilDate(2025, 3, 1)), FailsWith("Invalid plan source name ''"));
}

}  // namespace
}  // namespace quor
