/*
 * Tests Remote definitions: reading them from TOML with defaults, alternative names and error
 * messages, then applying their vocabulary mappings to a Plan or deriving tracker mappings from
 * it. The acme fixtures pair a remote definition with a matching plan. apply_vocabulary_mappings
 * returns a new Plan and leaves its input unchanged, and a bad mapping anywhere in the list fails
 * the whole call. Values a mapping writes are prefixed with the remote's id unless they already
 * carry a prefix.
 */
#include "quor/models/remote.hpp"

#include <gtest/gtest.h>

#include "quor/detail/toml_table_access.hpp"
#include "support/memory_storage.hpp"
#include "support/remote_fixtures.hpp"

namespace quor {
namespace {

using testing::acme_plan;
using testing::FailsWith;
using testing::Succeeds;

// value() throws if the fixture text stops parsing, which fails the calling test.
Remote acme() { return Remote::from_toml(testing::acme_remote_text()).value(); }

// Sets only the three required fields; the caller adds targets and templates afterwards.
VocabularyMapping mapping(VocabularyType source, VocabularyType target, std::string pattern) {
  return VocabularyMapping{.source_type = source, .target_type = target, .pattern = pattern};
}

TEST(Remote, ReadsTheDefinitionFile) {
  Remote remote = acme();
  EXPECT_EQ(remote.id, "acme");
  EXPECT_EQ(remote.plugin, "tickets");
  // connection keeps the raw TOML table, so each value keeps its TOML type: a string project and
  // an integer board.
  const toml::table& connection = detail::toml_of(remote.connection);
  EXPECT_EQ(connection["project"].value<std::string>(), "PRJ");
  EXPECT_EQ(connection["board"].value<int64_t>(), 7);
  EXPECT_EQ(remote.vocabulary.impacts, std::vector<std::string>{"customer-value"});
  EXPECT_TRUE(remote.vocabulary.subjects.empty());
  ASSERT_EQ(remote.vocabulary_mapping.size(), 2u);
  const auto& first = remote.vocabulary_mapping[0];
  EXPECT_EQ(first.source_type, VocabularyType::Tracker);
  EXPECT_EQ(first.target_type, VocabularyType::Subject);
  EXPECT_EQ(first.title, "{summary|trim}");
  EXPECT_FALSE(first.impact.has_value());
  EXPECT_FALSE(first.trackers.has_value());
}

TEST(Remote, ReadsDefaultsAndAlternativeNames) {
  // objective and action serve as alternative names both for the source_type and target_type
  // variants and for the impact and mode fields of a mapping.
  auto remote = Remote::from_toml(R"(
id = "x"
plugin = "p"
[[vocabulary_mapping]]
source_type = "objective"
target_type = "action"
pattern = "."
objective = "i"
action = "m"
trackers = ["{original}"]
)");
  ASSERT_THAT(remote, Succeeds());
  // Without a connection table or a [vocabulary] section the remote gets an empty table and the
  // default vocabulary.
  EXPECT_TRUE(remote->connection.empty());
  EXPECT_EQ(remote->vocabulary, RemoteVocabulary{});
  const auto& m = remote->vocabulary_mapping.at(0);
  EXPECT_EQ(m.source_type, VocabularyType::Impact);
  EXPECT_EQ(m.target_type, VocabularyType::Mode);
  EXPECT_EQ(m.impact, "i");
  EXPECT_EQ(m.mode, "m");
  EXPECT_EQ(m.trackers, std::vector<std::string>{"{original}"});
}

TEST(Remote, RefusesBadFiles) {
  struct Case {
    const char* text;
    const char* message;
  };
  const std::string mapping_head = "id = \"x\"\nplugin = \"p\"\n[[vocabulary_mapping]]\n";
  // Top-level and [vocabulary] errors; as in plans, a main key together with its alternative is a
  // duplicate.
  for (const auto& c : std::initializer_list<Case>{
           {"plugin = \"p\"\n", "missing field `id`"},
           {"id = \"x\"\n", "missing field `plugin`"},
           {"id = \"x\"\nplugin = \"p\"\nconnection = 1\n", "invalid type: integer, expected a map"},
           {"id = \"x\"\nplugin = \"p\"\n[vocabulary]\nmodes = []\nactions = []\n",
            "duplicate field `modes`"},
           {"id = \"x\"\nplugin = \"p\"\n[vocabulary]\nimpacts = []\nobjectives = []\n",
            "duplicate field `impacts`"},
       }) {
    EXPECT_THAT(Remote::from_toml(c.text), FailsWith(c.message)) << c.text;
  }
  // Each text is appended to a [[vocabulary_mapping]] header; variant names are case-sensitive, so
  // "Role" is unknown.
  for (const auto& c : std::initializer_list<Case>{
           {"target_type = \"role\"\npattern = \".\"\n", "missing field `source_type`"},
           {"source_type = \"role\"\npattern = \".\"\n", "missing field `target_type`"},
           {"source_type = \"role\"\ntarget_type = \"role\"\n", "missing field `pattern`"},
           {"source_type = \"Role\"\ntarget_type = \"role\"\npattern = \".\"\n",
            "unknown variant `Role`, expected one of `tracker`, `role`, `impact`, `mode`, "
            "`subject`"},
           {"source_type = \"role\"\ntarget_type = \"role\"\npattern = \".\"\nmode = \"a\"\n"
            "action = \"b\"\n",
            "duplicate field `mode`"},
       }) {
    EXPECT_THAT(Remote::from_toml(mapping_head + c.text), FailsWith(c.message)) << c.text;
  }
  // A syntax error only has to fail; its message is not pinned.
  EXPECT_FALSE(Remote::from_toml("id = [").has_value());
}

TEST(Remote, AppliesTheWorkedExample) {
  Remote remote = acme();
  const Plan input = acme_plan();
  auto stored = remote.apply_vocabulary_mappings(input);
  ASSERT_THAT(stored, Succeeds());
  // Comparing the input with a fresh fixture shows that applying left it unmodified.
  EXPECT_EQ(input, acme_plan());
  EXPECT_EQ(stored->roles, (std::vector<std::string>{"engineer", "platform-lead", "platform"}));
  EXPECT_EQ(stored->subjects, std::vector<std::string>{"checkout"});
  EXPECT_TRUE(stored->impacts.empty());
  EXPECT_EQ(stored->trackers, input.trackers);
  ASSERT_EQ(stored->hints.size(), 1u);
  EXPECT_EQ(stored->hints[0], (SessionHint{.title = "Redesign basket",
                                           .role = "acme:engineer",
                                           .subject = "acme:checkout",
                                           .trackers = {"acme:PRJ-12"}}));

  // Applying to the result changes nothing, so these mappings are stable on their own output.
  auto again = remote.apply_vocabulary_mappings(*stored);
  ASSERT_THAT(again, Succeeds());
  EXPECT_EQ(*again, *stored);
}

TEST(Remote, GeneratesTrackerMappingsForTheWorkedExample) {
  auto mappings = acme().generate_tracker_mappings(acme_plan());
  ASSERT_THAT(mappings, Succeeds());
  ASSERT_EQ(mappings->size(), 1u);
  // Tracker id, role and subject all come out prefixed with the remote id acme.
  EXPECT_EQ(mappings->at(0), (TrackerMapping{.tracker_id = "acme:PRJ-12",
                                             .tracker_name = "Checkout: Redesign basket",
                                             .hint_title = "Redesign basket",
                                             .role = "acme:engineer",
                                             .subject = "acme:checkout"}));
}

TEST(Remote, KeepsAnExistingHintAndQualifiedValues) {
  Remote remote{.id = "acme", .plugin = "p"};
  auto m = mapping(VocabularyType::Tracker, VocabularyType::Role, "^(?P<team>\\w+)");
  m.role = "other:{team}";
  m.mode = "focus";
  remote.vocabulary_mapping = {m};
  Plan plan = acme_plan();
  // This hint already lists acme:PRJ-12, so it is kept as is and a new hint is made only for
  // PRJ-15.
  plan.hints = {{.title = "mine", .trackers = {"acme:PRJ-12"}}};
  auto stored = remote.apply_vocabulary_mappings(plan).value();
  ASSERT_EQ(stored.hints.size(), 2u);
  EXPECT_EQ(stored.hints[0], plan.hints[0]);
  // The pattern captures "misc" into team for the role template. "other:" is kept because the
  // value already has a prefix, while the bare mode "focus" becomes "acme:focus".
  EXPECT_EQ(stored.hints[1], (SessionHint{.title = "misc",
                                          .role = "other:misc",
                                          .mode = "acme:focus",
                                          .trackers = {"acme:PRJ-15"}}));
  // The plan's roles gain every role the mapping produced, including other:Checkout for the
  // tracker whose hint was kept.
  EXPECT_EQ(stored.roles,
            (std::vector<std::string>{"engineer", "platform-lead", "other:Checkout", "other:misc"}));
}

TEST(Remote, ValidatesEveryMappingBeforeApplyingAny) {
  struct Case {
    VocabularyType target;
    const char* message;
  };
  // Each target needs its matching field, and a tracker target is refused; appending one bad
  // mapping after acme's valid ones must still fail the whole call.
  for (const auto& c : std::initializer_list<Case>{
           {VocabularyType::Role, "Role mapping requires 'role' field"},
           {VocabularyType::Impact, "Impact mapping requires 'impact' field"},
           {VocabularyType::Mode, "Mode mapping requires 'mode' field"},
           {VocabularyType::Subject, "Subject mapping requires 'subject' field"},
           {VocabularyType::Tracker, "Cannot map to tracker (trackers are source data only)"},
       }) {
    auto bad = mapping(VocabularyType::Role, c.target, ".");
    EXPECT_THAT(bad.validate(), FailsWith(c.message));
    Remote remote = acme();
    remote.vocabulary_mapping.push_back(bad);
    EXPECT_THAT(remote.apply_vocabulary_mappings(acme_plan()), FailsWith(c.message));
  }
}

TEST(Remote, TrackerTargetsStillYieldTrackerMappings) {
  Remote remote{.id = "acme", .plugin = "p"};
  auto to_tracker = mapping(VocabularyType::Tracker, VocabularyType::Tracker, "misc");
  to_tracker.subject = "chores";
  auto title_only = mapping(VocabularyType::Tracker, VocabularyType::Subject, ".");
  title_only.title = "{original}!";
  remote.vocabulary_mapping = {to_tracker, title_only};
  // Unlike apply, tracker mappings allow a tracker target: the first mapping matches misc and its
  // subject chores becomes acme:chores, while the title-only mapping adds none.
  auto mappings = remote.generate_tracker_mappings(acme_plan());
  ASSERT_THAT(mappings, Succeeds());
  ASSERT_EQ(mappings->size(), 1u);
  EXPECT_EQ(mappings->at(0).tracker_id, "acme:PRJ-15");
  EXPECT_EQ(mappings->at(0).hint_title, "misc");
  EXPECT_EQ(mappings->at(0).subject, "acme:chores");
}

TEST(Remote, ReportsPatternAndTemplateErrors) {
  Remote remote{.id = "acme", .plugin = "p"};
  auto bad_pattern = mapping(VocabularyType::Tracker, VocabularyType::Subject, "(?P<x>");
  bad_pattern.subject = "s";
  remote.vocabulary_mapping = {bad_pattern};
  EXPECT_THAT(remote.apply_vocabulary_mappings(acme_plan()),
              FailsWith("Invalid regex pattern '(?P<x>': missing ): (?P<x>"));
  EXPECT_THAT(remote.generate_tracker_mappings(acme_plan()),
              FailsWith("Invalid regex pattern '(?P<x>': missing ): (?P<x>"));

  auto bad_title = mapping(VocabularyType::Tracker, VocabularyType::Subject, "misc");
  bad_title.subject = "s";
  bad_title.title = "{nope}";
  remote.vocabulary_mapping = {bad_title};
  // A title template naming a group the pattern lacks fails instead of being left as text.
  EXPECT_THAT(remote.apply_vocabulary_mappings(acme_plan()),
              FailsWith("Capture group 'nope' not found"));
  EXPECT_THAT(remote.generate_tracker_mappings(acme_plan()),
              FailsWith("Capture group 'nope' not found"));
}

TEST(Remote, LeavesPlansAloneWithoutMappings) {
  Remote remote{.id = "acme", .plugin = "p"};
  // With no mappings the plan comes back unchanged and the list of tracker mappings is empty.
  EXPECT_EQ(remote.apply_vocabulary_mappings(acme_plan()), acme_plan());
  EXPECT_EQ(remote.generate_tracker_mappings(acme_plan()), std::vector<TrackerMapping>{});
}

}  // namespace
}  // namespace quor
