/*
 * Tests PlanManager over in-memory storage, with plan files under /ledger/plans and remote configs
 * under /ledger/remotes. It covers which dated file of each source is in force on a day, which
 * file names count, and how parse and storage failures are reported or skipped. It also checks how
 * vocabularies and trackers are qualified as "source:value" and how writing a plan goes through
 * the source's remote config. The last tests cover usage counts and renames across every plan file
 * regardless of date.
 */
#include "quor/managers/plan_manager.hpp"

#include <gtest/gtest.h>

#include "support/memory_storage.hpp"
#include "support/remote_fixtures.hpp"

namespace quor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using testing::acme_plan;
using testing::FailsContaining;
using testing::FailsWith;
using testing::FaultStorage;
using testing::MemoryStorage;
using testing::Succeeds;

CivilDate day(int y, unsigned m, unsigned d) { return CivilDate(y, m, d); }

// storage_ is declared before manager_, so it is constructed first. Files put through storage_ are
// then what manager_ reads.
class PlanManagerTest : public ::testing::Test {
 protected:
  std::shared_ptr<MemoryStorage> storage_ = std::make_shared<MemoryStorage>();
  PlanManager manager_{storage_};

  // ASSERT_THAT in a void helper returns only from the helper, so the calling test keeps running
  // after a failed write.
  void put(const std::string& name, const std::string& text) {
    ASSERT_THAT(storage_->write_string("/ledger/plans/" + name, text), Succeeds());
  }
  // A plan file whose content names `source` and `from`, plus `extra` lines.
  void put_plan(const std::string& name, const std::string& source, const std::string& from,
                const std::string& extra = "") {
    // The file name and the content are set independently. Several tests rely on the content's
    // source and valid_from differing from the name.
    put(name, "source = \"" + source + "\"\nvalid_from = \"" + from + "\"\n" + extra);
  }
  void put_remote(const std::string& id, const std::string& text) {
    ASSERT_THAT(storage_->write_string("/ledger/remotes/" + id + ".toml", text), Succeeds());
  }
  std::string file(const std::string& name) { return storage_->files()["/ledger/plans/" + name]; }

  // The valid_from of the plan of `source` in force on `date`, or "none".
  std::string in_force(const std::string& source, CivilDate date) {
    auto plans = manager_.get_plans(date);
    EXPECT_THAT(plans, Succeeds());
    auto it = plans->find(source);
    return it == plans->end() ? "none" : it->second.valid_from.to_string();
  }
};

// Before 2025-01-01 neither file applies. From 2025-01-01 up to the day before 2025-03-01 the
// first applies, and from 2025-03-01 on the second does.
TEST_F(PlanManagerTest, NewestFileOnOrBeforeTheDateIsInForce) {
  put_plan("acme.20250101.toml", "acme", "2025-01-01");
  put_plan("acme.20250301.toml", "acme", "2025-03-01");
  EXPECT_EQ(in_force("acme", day(2024, 12, 31)), "none");
  EXPECT_EQ(in_force("acme", day(2025, 2, 15)), "2025-01-01");
  EXPECT_EQ(in_force("acme", day(2025, 3, 1)), "2025-03-01");
  EXPECT_EQ(in_force("acme", day(2026, 1, 1)), "2025-03-01");
}

// On 2025-03-05 the file named 20250301 is the newest whose name date is not after the day. Its
// valid_from of 2025-03-10 has not begun, so the answer is "none" rather than a fallback to the
// 20250101 file.
TEST_F(PlanManagerTest, OnlyTheNewestFileCountsEvenWhenItDoesNotCoverTheDay) {
  put_plan("acme.20250101.toml", "acme", "2025-01-01");
  put_plan("acme.20250301.toml", "acme", "2025-03-10");
  EXPECT_EQ(in_force("acme", day(2025, 3, 5)), "none");
  EXPECT_EQ(in_force("acme", day(2025, 3, 10)), "2025-03-10");
}

// valid_until is inclusive: 2025-03-31 is still covered, and 2025-04-01 is not.
TEST_F(PlanManagerTest, ValidityIncludesBothEnds) {
  put_plan("acme.20250301.toml", "acme", "2025-03-01", "valid_until = \"2025-03-31\"\n");
  EXPECT_EQ(in_force("acme", day(2025, 3, 1)), "2025-03-01");
  EXPECT_EQ(in_force("acme", day(2025, 3, 31)), "2025-03-01");
  EXPECT_EQ(in_force("acme", day(2025, 4, 1)), "none");
}

// Two differently named files both declare source "shared". The result is keyed by the content's
// source, and the plan with the later valid_from (2025-01-05) is kept even though its file name
// carries the earlier date.
TEST_F(PlanManagerTest, ContentSourceWinsAndTheLaterPlanOfASourceIsKept) {
  put_plan("one.20250101.toml", "shared", "2025-01-05");
  put_plan("two.20250102.toml", "shared", "2025-01-02");
  auto plans = manager_.get_plans(day(2025, 2, 1));
  ASSERT_THAT(plans, Succeeds());
  ASSERT_EQ(plans->size(), 1u);
  EXPECT_EQ(plans->at("shared").valid_from, day(2025, 1, 5));
}

// Names with a seven-digit date, month 13, no date, or no .toml suffix are ignored, and so is the
// broken notes.txt, since parsing it would fail the call. Dots before the date are allowed, so
// "a.b" is a source.
TEST_F(PlanManagerTest, SkipsNamesThatAreNotPlanFiles) {
  put_plan("local.2025031.toml", "a", "2025-01-01");
  put_plan("local.20251301.toml", "b", "2025-01-01");
  put_plan("local.toml", "c", "2025-01-01");
  put_plan("a.b.20250301.toml", "a.b", "2025-03-01");
  put("notes.txt", "not toml at all [");
  auto plans = manager_.get_plans(day(2025, 3, 1));
  ASSERT_THAT(plans, Succeeds());
  ASSERT_EQ(plans->size(), 1u);
  EXPECT_TRUE(plans->contains("a.b"));
}

// A missing plans directory gives empty start data, not an error. Usage stats and replace fail in
// that case instead.
TEST_F(PlanManagerTest, NoPlanDirectoryMeansNoPlans) {
  auto start = manager_.get_start_data(day(2025, 3, 1));
  ASSERT_THAT(start, Succeeds());
  EXPECT_THAT(start->roles, IsEmpty());
  EXPECT_THAT(start->trackers, IsEmpty());
  EXPECT_THAT(start->tracker_mappings, IsEmpty());
}

// On 2025-03-02 the broken file named 20250301 is the candidate for acme. Every date-based read
// fails with a message naming its path, and get_local_plan_or_create does not overwrite it.
TEST_F(PlanManagerTest, BrokenPlanFileFailsEveryReadThatNeedsIt) {
  put_plan("acme.20250101.toml", "acme", "2025-01-01");
  put("acme.20250301.toml", "source = [broken");
  const std::string message = "Failed to parse plan file: /ledger/plans/acme.20250301.toml";
  CivilDate d = day(2025, 3, 2);
  EXPECT_THAT(manager_.get_plans(d), FailsWith(message));
  EXPECT_THAT(manager_.get_roles(d), FailsWith(message));
  EXPECT_THAT(manager_.get_trackers(d), FailsWith(message));
  EXPECT_THAT(manager_.get_plan_by_tracker_id("X", d), FailsWith(message));
  EXPECT_THAT(manager_.get_local_plan_or_create(d), FailsWith(message));
  EXPECT_THAT(manager_.get_session_hints(d), FailsWith(message));
  EXPECT_THAT(manager_.get_tracker_mappings(d), FailsWith(message));
  EXPECT_THAT(manager_.get_start_data(d), FailsWith(message));
  // Across all files the reader's own message is passed on.
  EXPECT_THAT(manager_.get_field_usage_stats("role"),
              FailsContaining("TOML parse error at line 1"));
  EXPECT_EQ(file("acme.20250301.toml"), "source = [broken");
  // Before that file's date the older one is all that is read.
  EXPECT_EQ(in_force("acme", day(2025, 2, 1)), "2025-01-01");
}

// The acme file is valid TOML, but roles is a string where a sequence is expected. With skipping
// on, it is left out and reported once even though get_plans and get_start_data both read it, and
// take_skipped_files empties the list. With skipping off, the failure returns and nothing is
// collected.
TEST_F(PlanManagerTest, SkippingLeavesOutOnlyTheBrokenFileAndNamesItOnce) {
  put_plan("beta.20250101.toml", "beta", "2025-01-01");
  put("acme.20250301.toml", "source = \"acme\"\nvalid_from = \"2025-03-01\"\nroles = \"r\"\n");
  manager_.set_skip_unreadable(true);
  CivilDate d = day(2025, 3, 2);
  auto plans = manager_.get_plans(d);
  ASSERT_THAT(plans, Succeeds());
  EXPECT_EQ(plans->size(), 1u);
  EXPECT_TRUE(plans->contains("beta"));
  EXPECT_THAT(manager_.get_start_data(d), Succeeds());
  auto skipped = manager_.take_skipped_files();
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0].path, "/ledger/plans/acme.20250301.toml");
  EXPECT_EQ(skipped[0].reason, "line 3: roles: invalid type: string, expected a sequence");
  EXPECT_THAT(manager_.take_skipped_files(), IsEmpty());
  manager_.set_skip_unreadable(false);
  EXPECT_THAT(manager_.get_plans(d),
              FailsWith("Failed to parse plan file: /ledger/plans/acme.20250301.toml"));
  EXPECT_THAT(manager_.take_skipped_files(), IsEmpty());
}

// FaultStorage wraps the same in-memory storage, so the file written through storage_ is visible.
// Each injected failure must surface with the context message shown.
TEST_F(PlanManagerTest, StorageFailuresCarryTheirContext) {
  auto faulty = std::make_shared<FaultStorage>(storage_);
  PlanManager manager(faulty);
  put_plan("acme.20250101.toml", "acme", "2025-01-01");
  faulty->fail_on("read", "acme.2025");
  EXPECT_THAT(manager.get_plans(day(2025, 1, 1)),
              FailsWith("Failed to read plan file: /ledger/plans/acme.20250101.toml"));
  faulty->fail_on("list", "plans");
  EXPECT_THAT(manager.get_plans(day(2025, 1, 1)), FailsWith("Failed to list plan files"));
}

// The listing is replaced by a single odd path. One has an empty file name and the other has a
// byte that is not valid UTF-8. Both fail as "Invalid filename" instead of being skipped like the
// names above.
TEST_F(PlanManagerTest, ListedPathWithoutUsableFileNameIsAnInvalidFilename) {
  class OddListing : public MemoryStorage {
   public:
    Result<std::vector<Path>> list_files(const Path&, std::string_view) override {
      return std::vector<Path>{odd};
    }
    Path odd;
  };
  for (const char* odd : {"/ledger/plans/", "/ledger/plans/bad\xff.20250101.toml"}) {
    auto storage = std::make_shared<OddListing>();
    storage->odd = odd;
    EXPECT_THAT(PlanManager(storage).get_plans(day(2025, 1, 1)), FailsWith("Invalid filename"))
        << odd;
  }
}

// Values are prefixed with their source, deduplicated, and sorted by bytes. "b:Zed" comes before
// "b:engineer" because 'Z' is below 'e', and "a:é" comes after "a:z" because the UTF-8 bytes of é
// are above 'z'. Modes gather actions and modes, and impacts come from objectives.
TEST_F(PlanManagerTest, VocabularyIsQualifiedSortedByBytesAndDistinct) {
  put_plan("b.20250101.toml", "b", "2025-01-01",
           "roles = [\"engineer\", \"Zed\", \"engineer\"]\nmodes = [\"deep\"]\n");
  put_plan("a.20250101.toml", "a", "2025-01-01",
           "roles = [\"engineer\"]\nactions = [\"meeting\"]\nobjectives = [\"value\"]\n"
           "subjects = [\"é\", \"z\"]\n");
  CivilDate d = day(2025, 1, 1);
  EXPECT_THAT(manager_.get_roles(d).value(), ElementsAre("a:engineer", "b:Zed", "b:engineer"));
  EXPECT_THAT(manager_.get_modes(d).value(), ElementsAre("a:meeting", "b:deep"));
  EXPECT_THAT(manager_.get_impacts(d).value(), ElementsAre("a:value"));
  EXPECT_THAT(manager_.get_subjects(d).value(), ElementsAre("a:z", "a:é"));
}

// The tracker map keys are qualified, so PRJ-12 appears once per source. Lookup takes only the
// bare id and is case-sensitive, so a qualified or lowercased id finds nothing.
TEST_F(PlanManagerTest, TrackersAreQualifiedAndFoundByTheirBareId) {
  put_plan("acme.20250101.toml", "acme", "2025-01-01",
           "[trackers]\nPRJ-12 = \"Checkout\"\nPRJ-15 = \"misc\"\n");
  put_plan("local.20250101.toml", "local", "2025-01-01", "[trackers]\nPRJ-12 = \"Mine\"\n");
  CivilDate d = day(2025, 1, 2);
  EXPECT_EQ(manager_.get_trackers(d).value(),
            (TrackerMap{{"acme:PRJ-12", "Checkout"}, {"acme:PRJ-15", "misc"},
                        {"local:PRJ-12", "Mine"}}));
  auto found = manager_.get_plan_by_tracker_id("PRJ-15", d);
  ASSERT_THAT(found, Succeeds());
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->source, "acme");
  EXPECT_EQ(manager_.get_plan_by_tracker_id("acme:PRJ-15", d).value(), std::nullopt);
  EXPECT_EQ(manager_.get_plan_by_tracker_id("prj-15", d).value(), std::nullopt);
}

// The remote config for acme is read when writing. The stored roles keep file order, with
// "platform-lead" before "platform", while start data sorts them by bytes. Hints, roles and
// subjects come back qualified where the manager exposes them.
TEST_F(PlanManagerTest, WrittenPlanGoesThroughItsRemoteAndFeedsTrackerMappings) {
  put_remote("acme", testing::acme_remote_text());
  ASSERT_THAT(manager_.write_plan(acme_plan()), Succeeds());
  CivilDate d = day(2025, 3, 1);
  auto stored = manager_.get_plans(d).value().at("acme");
  EXPECT_THAT(stored.roles, ElementsAre("engineer", "platform-lead", "platform"));
  EXPECT_THAT(stored.subjects, ElementsAre("checkout"));
  ASSERT_EQ(stored.hints.size(), 1u);
  EXPECT_EQ(stored.hints[0], (SessionHint{.title = "Redesign basket",
                                          .role = "acme:engineer",
                                          .subject = "acme:checkout",
                                          .trackers = {"acme:PRJ-12"}}));

  TrackerMapping expected{.tracker_id = "acme:PRJ-12",
                          .tracker_name = "Checkout: Redesign basket",
                          .hint_title = "Redesign basket",
                          .role = "acme:engineer",
                          .subject = "acme:checkout"};
  EXPECT_THAT(manager_.get_tracker_mappings(d).value(), ElementsAre(expected));
  auto start = manager_.get_start_data(d).value();
  EXPECT_THAT(start.roles, ElementsAre("acme:engineer", "acme:platform", "acme:platform-lead"));
  EXPECT_THAT(start.subjects, ElementsAre("acme:checkout"));
  EXPECT_EQ(start.trackers.at("acme:PRJ-15"), "misc");
  EXPECT_EQ(start.hints, stored.hints);
  EXPECT_THAT(start.tracker_mappings, ElementsAre(expected));

  // The stored plan written again comes out byte for byte the same.
  std::string first = file("acme.20250301.toml");
  ASSERT_THAT(manager_.write_plan(stored), Succeeds());
  EXPECT_EQ(file("acme.20250301.toml"), first);
}

// Before the only local file's date, get_local_plan_or_create returns an empty plan dated that day
// and writes nothing. The single file in storage is the one put above.
TEST_F(PlanManagerTest, WritePlanWithoutRemoteKeepsThePlanAndOtherDates) {
  put_plan("local.20250101.toml", "local", "2025-01-01", "roles = [\"old\"]\n");
  auto empty = manager_.get_local_plan_or_create(day(2024, 12, 1));
  ASSERT_THAT(empty, Succeeds());
  EXPECT_EQ(*empty, (Plan{.source = "local", .valid_from = day(2024, 12, 1)}));
  EXPECT_EQ(storage_->files().size(), 1u);  // nothing written

  // With no remote for "local", the plan is stored as its own to_toml text, under a name taken
  // from its valid_from. The older file still answers for earlier dates.
  Plan plan = acme_plan();
  plan.source = "local";
  ASSERT_THAT(manager_.write_plan(plan), Succeeds());
  EXPECT_EQ(file("local.20250301.toml"), plan.to_toml().value());
  EXPECT_EQ(manager_.get_local_plan(day(2025, 3, 1)).value(), plan);
  EXPECT_THAT(manager_.get_local_plan(day(2025, 2, 1)).value()->roles, ElementsAre("old"));
}

// Each case uses fresh storage, so write_count counts only the remote file put for the case, which
// shows that a failing write_plan wrote nothing. Bad source names fail before any remote is read.
// The mapping failure names the remote by its id field "b", not by its file name.
TEST_F(PlanManagerTest, WritePlanFailuresWriteNothing) {
  struct Case {
    std::string source;
    std::string remote;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"../escape", "", "Invalid plan source name '../escape'"},
      {"", "", "Invalid plan source name ''"},
      {"bad", "id = [", "Failed to parse remote config: /ledger/remotes/bad.toml"},
      {"bad", "id = \"b\"\nplugin = \"p\"\n[[vocabulary_mapping]]\nsource_type = \"tracker\"\n"
              "target_type = \"tracker\"\npattern = \"x\"\n",
       "Failed to apply vocabulary mappings for remote 'b'"},
  };
  for (const auto& c : cases) {
    auto storage = std::make_shared<MemoryStorage>();
    if (!c.remote.empty()) {
      ASSERT_THAT(storage->write_string("/ledger/remotes/bad.toml", c.remote), Succeeds());
    }
    Plan plan{.source = c.source, .valid_from = day(2025, 3, 1)};
    EXPECT_THAT(PlanManager(storage).write_plan(plan), FailsWith(c.message)) << c.source;
    EXPECT_EQ(storage->write_count(), c.remote.empty() ? 0u : 1u) << c.source;
  }
  auto faulty = std::make_shared<FaultStorage>(storage_);
  put_remote("acme", testing::acme_remote_text());
  faulty->fail_on("read", "remotes/acme");
  EXPECT_THAT(PlanManager(faulty).write_plan(acme_plan()),
              FailsWith("Failed to read remote config: /ledger/remotes/acme.toml"));
  faulty->fail_on("write", "plans/");
  EXPECT_THAT(PlanManager(faulty).write_plan(Plan{.source = "x", .valid_from = day(2025, 1, 1)}),
              FailsWith("Failed to write plan file"));
}

// The remote's mapping has a pattern it cannot use. Both calls name the remote by its id
// "acme-remote", though the start-data message omits the word "remote". A remote file that no
// longer parses then fails start data with its path.
TEST_F(PlanManagerTest, TrackerMappingFailuresNameTheRemote) {
  put_remote("acme", "id = \"acme-remote\"\nplugin = \"p\"\n[[vocabulary_mapping]]\n"
                     "source_type = \"tracker\"\ntarget_type = \"subject\"\npattern = \"(\"\n"
                     "subject = \"x\"\n");
  put_plan("acme.20250101.toml", "acme", "2025-01-01", "[trackers]\nX = \"x\"\n");
  CivilDate d = day(2025, 1, 1);
  EXPECT_THAT(manager_.get_tracker_mappings(d),
              FailsWith("Failed to generate tracker mappings for remote 'acme-remote'"));
  EXPECT_THAT(manager_.get_start_data(d),
              FailsWith("Failed to generate tracker mappings for 'acme-remote'"));
  put_remote("acme", "plugin = [");
  EXPECT_THAT(manager_.get_start_data(d),
              FailsWith("Failed to parse remote config: /ledger/remotes/acme.toml"));
}

// The source "../acme" is never turned into a remote path, so the file at /ledger/acme.toml is not
// read and there are no mappings. The tracker is still qualified with the source as it stands.
TEST_F(PlanManagerTest, SourceThatIsNoFileNameHasNoRemote) {
  // Would be "remotes/../acme.toml" if the source were used as a path.
  ASSERT_THAT(storage_->write_string("/ledger/acme.toml", testing::acme_remote_text()), Succeeds());
  put_plan("x.20250101.toml", "../acme", "2025-01-01",
           "[trackers]\nPRJ-12 = \"Checkout: Redesign basket\"\n");
  auto mappings = manager_.get_tracker_mappings(day(2025, 1, 1));
  ASSERT_THAT(mappings, Succeeds());
  EXPECT_THAT(*mappings, IsEmpty());
  EXPECT_THAT(manager_.get_trackers(day(2025, 1, 1)).value(),
              UnorderedElementsAre(std::pair<const std::string, std::string>(
                  "../acme:PRJ-12", "Checkout: Redesign basket")));
}

// Hints are returned as written: both of a's in file order, then b's, with unset fields left
// empty.
TEST_F(PlanManagerTest, HintsOfAllPlansAsWritten) {
  put_plan("a.20250101.toml", "a", "2025-01-01",
           "[[hints]]\ntitle = \"One\"\n[[hints]]\ntitle = \"Two\"\nrole = \"r\"\n");
  put_plan("b.20250101.toml", "b", "2025-01-01", "[[hints]]\ntitle = \"Three\"\n");
  auto hints = manager_.get_session_hints(day(2025, 1, 1));
  ASSERT_THAT(hints, Succeeds());
  EXPECT_THAT(*hints, ElementsAre(SessionHint{.title = "One"},
                                  SessionHint{.title = "Two", .role = "r"},
                                  SessionHint{.title = "Three"}));
}

// All files count, including one dated 2099 and notes.toml, whose name is not a dated plan name.
// Values are counted unqualified: engineer is 2+1=3 and lead is 1+1=2. Tracker counts come from
// tracker keys.
TEST_F(PlanManagerTest, UsageStatsCountAllFilesWhateverTheirDates) {
  put_plan("acme.20250101.toml", "acme", "2025-01-01",
           "roles = [\"engineer\", \"engineer\"]\n[trackers]\nX = \"x\"\n");
  put_plan("acme.20990101.toml", "acme", "2099-01-01", "roles = [\"engineer\", \"lead\"]\n");
  put_plan("notes.toml", "other", "2020-01-01", "roles = [\"lead\"]\n");
  EXPECT_EQ(manager_.get_field_usage_stats("role").value(),
            (UsageCounts{{"engineer", 3}, {"lead", 2}}));
  EXPECT_EQ(manager_.get_field_usage_stats("tracker").value(), (UsageCounts{{"X", 1}}));
  EXPECT_THAT(manager_.get_field_usage_stats("colour"), FailsWith("Unsupported field: colour"));
}

// Without the directory, both calls fail. Once it exists and is empty, even the unsupported field
// "colour" yields empty counts and replace yields 0, since no file is read.
TEST_F(PlanManagerTest, UsageStatsOverEmptyAndMissingPlanDirectories) {
  EXPECT_THAT(manager_.get_field_usage_stats("role"),
              FailsWith("Failed to read plan directory: /ledger/plans"));
  EXPECT_THAT(manager_.replace_field_in_all_plans("role", "a", "b"),
              FailsWith("Failed to read plan directory: /ledger/plans"));
  ASSERT_THAT(storage_->create_dir_all("/ledger/plans"), Succeeds());
  EXPECT_THAT(manager_.get_field_usage_stats("colour").value(), IsEmpty());
  EXPECT_EQ(manager_.replace_field_in_all_plans("tracker", "a", "b").value(), 0u);
}

// Renaming a value to itself changes no file and returns 0. The real rename returns 2, the number
// of files changed: every occurrence in the 20250101 file and the one in 20250301. The 20250401
// file and the other source's file stay byte for byte the same. Trackers can be counted but not
// replaced.
TEST_F(PlanManagerTest, ReplaceRenamesQualifiedValuesInEveryFileThatHasThem) {
  put_plan("acme.20250101.toml", "acme", "2025-01-01",
           "roles = [\"engineer\", \"lead\", \"engineer\"]\n");
  put_plan("acme.20250301.toml", "acme", "2025-03-01", "roles = [\"engineer\"]\n");
  put_plan("acme.20250401.toml", "acme", "2025-04-01", "roles = [\"lead\"]\n");
  put_plan("other.20250101.toml", "other", "2025-01-01", "roles = [\"engineer\"]\n");
  auto before = storage_->files();
  EXPECT_EQ(manager_.replace_field_in_all_plans("role", "acme:engineer", "acme:engineer").value(),
            0u);
  EXPECT_EQ(storage_->files(), before);

  EXPECT_EQ(manager_.replace_field_in_all_plans("role", "acme:engineer", "acme:developer").value(),
            2u);
  EXPECT_THAT(manager_.get_plans(day(2025, 1, 1)).value().at("acme").roles,
              ElementsAre("developer", "lead", "developer"));
  EXPECT_THAT(manager_.get_roles(day(2025, 3, 1)).value(),
              ElementsAre("acme:developer", "other:engineer"));
  EXPECT_EQ(file("acme.20250401.toml"), before["/ledger/plans/acme.20250401.toml"]);
  EXPECT_EQ(file("other.20250101.toml"), before["/ledger/plans/other.20250101.toml"]);
  EXPECT_THAT(manager_.replace_field_in_all_plans("tracker", "a", "b"),
              FailsWith("Unsupported field: tracker"));
}

}  // namespace
}  // namespace quor
