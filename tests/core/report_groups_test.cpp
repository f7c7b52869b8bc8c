/*
 * Tests how sessions are named by client and tag, and how their seconds are summed into rows by
 * calendar period, tracker, tag, client or a session field. group_seconds takes logs, filters and
 * a GroupBy and returns Groups: a total plus rows keyed by an optional name. The nullopt row
 * collects the time of sessions that have no value for the grouping. Sessions are built as UTC
 * intervals on a given day, so each length maps straight to seconds.
 */
#include "quor/models/report_groups.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log_fixtures.hpp"

namespace quor {
namespace {

using std::chrono::minutes;
using testing::at;
using testing::session;
using testing::zone;

// Each session is titled t and starts on the hour in UTC; a negative length puts its end before
// its start.
Session worked(CivilDate day, int hour, int length_minutes) {
  auto start = at(day, hour, 0, zone("UTC"));
  return session("t", start, start + minutes(length_minutes));
}

struct ClientCase {
  const char* name;
  std::optional<std::string> role, subject;
  std::vector<std::string> trackers;
  std::vector<std::string> clients;
  std::optional<std::string> label;
};

class Clients : public ::testing::TestWithParam<ClientCase> {};

// The client is the text before the first colon of a qualified role, subject or tracker; bare
// values and an empty prefix name none. One client is its own label, several are listed inside
// "(several: ...)", and none gives no label.
TEST_P(Clients, AreNamedByQualifiedValuesAndTrackers) {
  const ClientCase& c = GetParam();
  Session s = worked(CivilDate(2025, 3, 3), 9, 60);
  s.role = c.role;
  s.subject = c.subject;
  s.trackers = c.trackers;
  EXPECT_EQ(named_clients(s), c.clients);
  EXPECT_EQ(client_label(s), c.label);
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, Clients,
    ::testing::Values(
        ClientCase{"RoleAndTrackerOfOne", "acme:engineer", {}, {"acme:PRJ-1"}, {"acme"}, "acme"},
        ClientCase{"Two", "globex:x", "acme:report", {}, {"acme", "globex"},
                   "(several: acme, globex)"},
        ClientCase{"OnlyTheFirstColon", std::nullopt, "a:b:c", {}, {"a"}, "a"},
        ClientCase{"BareAndLeadingColon", ":engineer", "report", {"PRJ-1", ":X"}, {},
                   std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GroupSeconds, NamesDaysWeeksAndMonthsAsTheCalendarDoes) {
  // ISO weeks at year ends: a Friday in the last year's week 53, a Monday in
  // the next year's week 1.
  std::vector<std::pair<CivilDate, const char*>> days{
      {CivilDate(2021, 1, 1), "2020-W53"}, {CivilDate(2024, 12, 30), "2025-W01"},
      {CivilDate(2025, 6, 15), "2025-W24"}, {CivilDate(2026, 12, 31), "2026-W53"}};
  // Each log holds one session on one day, so checking the first row's key is enough.
  for (const auto& [day, week] : days) {
    Log log(day, zone("UTC"), {worked(day, 9, 30)});
    std::vector<const Log*> logs{&log};
    EXPECT_EQ(group_seconds(logs, {}, GroupBy::kWeek).rows.begin()->first, week);
    EXPECT_EQ(group_seconds(logs, {}, GroupBy::kDay).rows.begin()->first, day.to_string());
    EXPECT_EQ(group_seconds(logs, {}, GroupBy::kMonth).rows.begin()->first,
              day.to_string().substr(0, 7));
  }
}

TEST(GroupSeconds, CountsEachTrackerOnceAndTheTotalOnce) {
  const CivilDate day(2025, 3, 3);
  Session booked = worked(day, 9, 60);
  // PRJ-1 appears twice but is counted once; each tracker gets the full hour, so rows can sum to
  // more than the total.
  booked.trackers = {"acme:PRJ-1", "acme:PRJ-2", "acme:PRJ-1"};
  // This session has no end, so it adds nothing: the total is 60 plus 30 minutes, and the
  // untracked half hour forms the nullopt row.
  Session running = session("t", at(day, 12, 0, zone("UTC")));
  running.trackers = {"acme:PRJ-1"};
  Log log(day, zone("UTC"), {booked, worked(day, 10, 30), running});
  std::vector<const Log*> logs{&log};
  Groups groups = group_seconds(logs, {}, GroupBy::kTracker);
  EXPECT_EQ(groups.total, 90 * 60);
  EXPECT_THAT(groups.rows,
              ::testing::UnorderedElementsAre(::testing::Pair("acme:PRJ-1", 3600),
                                              ::testing::Pair("acme:PRJ-2", 3600),
                                              ::testing::Pair(std::nullopt, 1800)));
}

TEST(GroupSeconds, TagsAreRowsOfTheirOwnAndNameNoClient) {
  const CivilDate day(2025, 3, 3);
  Session tagged = worked(day, 9, 60);
  // "tagsx:a" and a bare "tags" are trackers of other sources, not tags.
  tagged.trackers = {"tags:code", "tags:globex", "tags:code", "tagsx:a", "tags", "acme:PRJ-1"};
  Session plain = worked(day, 11, 30);
  plain.trackers = {"tags:code: review"};
  Log log(day, zone("UTC"), {tagged, plain, worked(day, 12, 15)});
  std::vector<const Log*> logs{&log};

  // Tags keep their first-seen order without repeats.
  EXPECT_THAT(session_tags(tagged), ::testing::ElementsAre("code", "globex"));
  // "tags:" entries name no client, so only acme and tagsx remain.
  EXPECT_THAT(named_clients(tagged), ::testing::ElementsAre("acme", "tagsx"));
  EXPECT_THAT(named_clients(plain), ::testing::IsEmpty());
  // Everything after the first "tags:" is the tag, so "code: review" keeps its colon. tagged's
  // hour counts once for each of its two tags, and the untagged 15 minutes form the nullopt row.
  Groups groups = group_seconds(logs, {}, GroupBy::kTag);
  EXPECT_EQ(groups.total, 105 * 60);
  EXPECT_THAT(groups.rows, ::testing::UnorderedElementsAre(
                               ::testing::Pair("code", 3600), ::testing::Pair("globex", 3600),
                               ::testing::Pair("code: review", 1800),
                               ::testing::Pair(std::nullopt, 900)));
  EXPECT_EQ(group_by_from_name("tag"), GroupBy::kTag);
}

TEST(GroupSeconds, AFieldsRowsAreItsValuesAndOneOfSessionsWithout) {
  const CivilDate day(2025, 3, 3);
  Session planned = worked(day, 9, 60);
  planned.role = "acme:engineer";
  planned.subject = "Q1";
  planned.mode = "remote";
  planned.impact = "high";
  Session other = worked(day, 11, 30);
  other.title = "u";
  other.role = "acme:lead";
  Log log(day, zone("UTC"), {planned, other, worked(day, 12, 15)});
  std::vector<const Log*> logs{&log};
  using Row = std::pair<std::optional<std::string>, std::int64_t>;
  // Every session has a title, so the title grouping has no nullopt row. For the other fields the
  // nullopt row holds the 30- and 15-minute sessions, or only the 15-minute one for role.
  std::vector<std::pair<const char*, std::vector<Row>>> cases{
      {"title", {{"t", 4500}, {"u", 1800}}},
      {"role", {{"acme:engineer", 3600}, {"acme:lead", 1800}, {std::nullopt, 900}}},
      {"subject", {{"Q1", 3600}, {std::nullopt, 2700}}},
      {"mode", {{"remote", 3600}, {std::nullopt, 2700}}},
      {"impact", {{"high", 3600}, {std::nullopt, 2700}}}};
  for (const auto& [name, rows] : cases) {
    Groups groups = group_seconds(logs, {}, *group_by_from_name(name));
    EXPECT_EQ(groups.total, 105 * 60) << name;
    EXPECT_THAT(groups.rows, ::testing::UnorderedElementsAreArray(rows)) << name;
  }
}

TEST(GroupSeconds, ABackwardSessionIsARowOfNoTimeUnlessFiltered) {
  const CivilDate day(2025, 3, 3);
  Session backwards = worked(day, 9, -30);
  backwards.role = "acme:engineer";
  Log log(day, zone("UTC"), {backwards, worked(day, 11, 90)});
  std::vector<const Log*> logs{&log};

  // The session that ends before it starts adds 0 seconds but still makes its acme row.
  Groups all = group_seconds(logs, {}, GroupBy::kClient);
  EXPECT_EQ(all.total, 90 * 60);
  EXPECT_THAT(all.rows, ::testing::UnorderedElementsAre(::testing::Pair("acme", 0),
                                                        ::testing::Pair(std::nullopt, 5400)));
  std::vector<Filter> titled{*Filter::from_str("title=t")};
  // Both sessions are titled t, yet with the filter the backward session is left out entirely, so
  // its acme row disappears.
  EXPECT_THAT(group_seconds(logs, titled, GroupBy::kClient).rows,
              ::testing::ElementsAre(::testing::Pair(std::nullopt, 5400)));
}

}  // namespace
}  // namespace quor
