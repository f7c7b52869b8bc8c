/*
 * Checks query_sessions. It takes logs, a list of parsed filters and optional first and last
 * dates, and returns total worked time keyed by the values of the filtered fields, with one key
 * entry per filter in filter order. The helpers build Europe/London sessions with a chosen role
 * and subject, and they parse filter texts, dereferencing each parse unchecked. The cases cover
 * which sessions are counted, the key with no filters or with a repeated field, and inclusive date
 * bounds.
 */
#include "quor/utils/session_query.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log_fixtures.hpp"

namespace quor {
namespace {

using std::chrono::minutes;
using testing::at;
using testing::session;
using testing::zone;

const CivilDate kFirst(2025, 3, 1);
const CivilDate kSecond(2025, 3, 2);

Session worked(CivilDate day, int hour, int length_minutes, std::string role, std::string subject) {
  auto london = zone("Europe/London");
  auto start = at(day, hour, 0, london);
  Session s = session("t", start, start + minutes(length_minutes));
  s.role = std::move(role);
  s.subject = std::move(subject);
  return s;
}

std::vector<Filter> filters(std::initializer_list<const char*> texts) {
  std::vector<Filter> out;
  for (const char* t : texts) out.push_back(*Filter::from_str(t));
  return out;
}

TEST(SessionQuery, GroupsSelectedSessionsByFilteredValues) {
  // Open and inverted sessions add nothing: the Q1 engineer total stays at the 90 minutes of the
  // 9:00 session.
  Session running = worked(kFirst, 12, 0, "engineer", "Q1 report");
  running.end.reset();
  Session backwards = worked(kFirst, 14, 0, "engineer", "Q1 report");
  backwards.end = backwards.start - minutes(5);
  std::vector<Log> logs{Log(kFirst, zone("Europe/London"),
                            {worked(kFirst, 9, 90, "engineer", "Q1 report"), running, backwards,
                             worked(kFirst, 11, 30, "engineer", "Q2 REPORT"),
                             worked(kFirst, 13, 30, "manager", "Q1 report")})};
  // subject~report also keeps "Q2 REPORT", so this match ignores case here; role=engineer drops
  // the manager session.
  auto result = query_sessions(logs, filters({"role=engineer", "subject~report"}), {}, {});
  EXPECT_EQ(result.size(), 2u);
  EXPECT_EQ(result.at({"engineer", "Q1 report"}), minutes(90));
  EXPECT_EQ(result.at({"engineer", "Q2 REPORT"}), minutes(30));
}

TEST(SessionQuery, SumsEverythingUnderTheEmptyKeyWithoutFilters) {
  std::vector<Log> logs{Log(kFirst, zone("Europe/London"), {worked(kFirst, 9, 10, "a", "x")}),
                        Log(kSecond, zone("Europe/London"), {worked(kSecond, 9, 20, "b", "y")})};
  // With no filters the key is empty, so sessions from both days fall under one entry: 10 + 20 =
  // 30 minutes.
  auto result = query_sessions(logs, {}, {}, {});
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result.at({}), minutes(30));
}

TEST(SessionQuery, RepeatsAFieldFilteredTwice) {
  std::vector<Log> logs{Log(kFirst, zone("UTC"), {worked(kFirst, 9, 10, "dev", "x")})};
  // Each filter adds one element to the key, even when two filters read the same field.
  auto result = query_sessions(logs, filters({"role~d", "role!=ops"}), {}, {});
  EXPECT_EQ(result.at({"dev", "dev"}), minutes(10));
}

TEST(SessionQuery, KeepsLogsWithinInclusiveDateBounds) {
  std::vector<Log> logs{Log(kFirst, zone("UTC"), {worked(kFirst, 9, 10, "a", "x")}),
                        Log(kSecond, zone("UTC"), {worked(kSecond, 9, 20, "a", "x")})};
  struct Case {
    std::optional<CivilDate> from, to;
    int64_t minutes;
  } cases[] = {
      {kSecond, std::nullopt, 20}, {kSecond, kSecond, 20}, {std::nullopt, kFirst, 10},
      {kFirst, kSecond, 30},       {std::nullopt, std::nullopt, 30},
  };
  for (const auto& c : cases) {
    auto result = query_sessions(logs, {}, c.from, c.to);
    EXPECT_EQ(result.at({}), minutes(c.minutes));
  }
  // A lower bound after every log gives an empty map, not a zero total under the empty key.
  EXPECT_TRUE(query_sessions(logs, {}, CivilDate(2025, 3, 3), {}).empty());
}

}  // namespace
}  // namespace quor
