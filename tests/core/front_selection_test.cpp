/*
 * Checks that filter strings are read against the logs they will select from and then applied to
 * one day's sessions. read_selection turns the strings into a selection. It resolves a short value
 * such as 'engineer' against the values the logs hold and refuses it when several match. selected
 * keeps the sessions of a log that pass every filter, in timeline order. The parameterized cases
 * run both over one fixed day; the other tests cover refusals and the notes a selection carries.
 */
#include "quor/front/selection.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log_fixtures.hpp"

namespace quor::front {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using quor::testing::at;
using quor::testing::session;
using quor::testing::zone;

const CivilDate kDay(2025, 3, 4);

// All four sessions share the same 09:00–10:00 London hour, so only title, role and trackers tell
// them apart.
Session worked(std::string title, std::optional<std::string> role,
               std::vector<std::string> trackers = {}) {
  auto london = zone("Europe/London");
  Session s = session(std::move(title), at(kDay, 9, 0, london), at(kDay, 10, 0, london));
  s.role = std::move(role);
  s.trackers = std::move(trackers);
  return s;
}

// acme's engineer on PRJ-1, initech's engineer, one session naming both
// clients, and one naming none.
Log day() {
  return Log(kDay, zone("Europe/London"),
             {worked("Build", "acme:engineer", {"acme:PRJ-1"}), worked("Ops", "initech:engineer"),
              worked("Both", "acme:engineer", {"initech:OPS-7"}), worked("Lunch", std::nullopt)});
}

std::vector<std::string> titles(const Log& log) {
  std::vector<std::string> out;
  for (const auto& s : log.timeline()) out.push_back(s.title.value_or(""));
  return out;
}

// Every entry in filters has to hold. kept lists the surviving titles in timeline order, and name
// becomes the test's suffix.
struct Case {
  const char* name;
  std::vector<std::string> filters;
  std::vector<std::string> kept;
};

class SelectionTest : public ::testing::TestWithParam<Case> {};

TEST_P(SelectionTest, KeepsTheSessionsEveryFilterPasses) {
  Log log = day();
  // Passed in so bare values can be resolved against what the logs actually hold.
  std::vector<const Log*> logs{&log};
  auto selection = read_selection(GetParam().filters, logs);
  ASSERT_TRUE(selection.has_value()) << selection.error().outermost();
  // Compared as a whole sequence, so order matters as well as membership.
  EXPECT_EQ(titles(selected(log, *selection)), GetParam().kept);
}

// In NotClientNeedsAClient, Both (two clients) and Lunch (none) fail "!=" as well as "=", which
// leaves only Ops. AllMustHold keeps Both because it has acme's role but not acme's tracker.
INSTANTIATE_TEST_SUITE_P(
    Filters, SelectionTest,
    ::testing::Values(
        Case{"None", {}, {"Build", "Ops", "Both", "Lunch"}},
        // A session naming two clients has no one client.
        Case{"Client", {"client=acme"}, {"Build"}},
        Case{"NotClientNeedsAClient", {"Client != acme"}, {"Ops"}},
        Case{"ClientContainsAnyCase", {"client~ACM"}, {"Build"}},
        Case{"BareTrackerStandsForTheUsedOne", {"tracker=PRJ-1"}, {"Build"}},
        Case{"TrackerContains", {"tracker~ops"}, {"Both"}},
        Case{"ModuleFieldWithAlias", {"alias=Ops"}, {"Ops"}},
        Case{"AllMustHold", {"role=acme:engineer", "tracker!=acme:PRJ-1"}, {"Both"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadSelection, RefusesWhatNamesNoFilterOrSeveralValues) {
  Log log = day();
  std::vector<const Log*> logs{&log};
  // "engineer" occurs under both acme and initech, so the value is refused and both candidates are
  // named.
  auto several = read_selection({"role=engineer"}, logs);
  ASSERT_FALSE(several.has_value());
  EXPECT_EQ(several.error().code(), ErrorCode::invalid_input);
  EXPECT_EQ(several.error().outermost(),
            "The role 'engineer' in the filter matches several values: 'acme:engineer', "
            "'initech:engineer'");
  // A field with no operator or value is refused.
  auto no_filter = read_selection({"client"}, logs);
  ASSERT_FALSE(no_filter.has_value());
  EXPECT_EQ(no_filter.error().code(), ErrorCode::invalid_input);
  // So is a field that no filter knows.
  EXPECT_FALSE(read_selection({"colour=red"}, logs).has_value());
}

TEST(ReadSelection, NotesAClientGivenAsAPlanValue) {
  Log log = day();
  std::vector<const Log*> logs{&log};
  // Both filters name acme, which is a client; the selection still succeeds and carries a single
  // note.
  auto selection = read_selection({"role=acme", "role~acme"}, logs);
  ASSERT_TRUE(selection.has_value());
  EXPECT_THAT(selection->notes,
              ElementsAre("'acme' is a client, not a role: filter with client=acme"));
  // A qualified role raises no note.
  EXPECT_THAT(read_selection({"role=initech:engineer"}, logs)->notes, IsEmpty());
}

}  // namespace
}  // namespace quor::front
