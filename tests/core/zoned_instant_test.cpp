/*
 * Tests ZonedInstant and the local-time helpers beside it. Equality, ordering and arithmetic go by
 * the instant, while the zone only changes the local reading. lookup_local sorts a wall-clock time
 * into unique, nonexistent (inside a spring-forward gap) or ambiguous (inside an autumn overlap),
 * and unique_instant answers only the first. make_local_time refuses out-of-range fields,
 * resolve_local_leniently yields one instant for a gap or an overlap, and name lookup accepts
 * plain zone names only, giving one object per zone.
 */
#include "quor/utils/zoned_instant.hpp"

#include <gtest/gtest.h>

#include "quor/utils/time_text.hpp"
#include "quor/utils/time_zone.hpp"

namespace quor {
namespace {

using namespace std::chrono_literals;

const quor::TimeZone* zone(const char* name) { return find_time_zone(name); }

Instant utc_at(int y, unsigned m, unsigned d, int h, int min) {
  return Instant(CivilDate(y, m, d).days().time_since_epoch() + std::chrono::hours{h} +
                 std::chrono::minutes{min});
}

TEST(ZonedInstant, ComparesByInstantAcrossZones) {
  ZonedInstant london(utc_at(2025, 3, 4, 9, 0), zone("Europe/London"));
  ZonedInstant new_york = london.in_zone(zone("America/New_York"));
  EXPECT_EQ(london, new_york);
  EXPECT_EQ(new_york.zone_name(), "America/New_York");
  // New York is five hours behind UTC on 4 March, before its clocks change on the 9th.
  EXPECT_EQ(format_local_datetime(new_york.local_time()), "2025-03-04 04:00:00");
  // A difference of one nanosecond is enough to order the two.
  EXPECT_LT(london, london + 1ns);
  EXPECT_EQ((london + 90min) - london, 90min);
}

TEST(ZonedInstant, LocalDateFollowsTheZone) {
  ZonedInstant late(utc_at(2025, 3, 4, 23, 30), zone("UTC"));
  EXPECT_EQ(late.local_date(), CivilDate(2025, 3, 4));
  // 23:30 UTC is 08:30 on the 5th in Tokyo and 18:30 on the 4th in New York.
  EXPECT_EQ(late.in_zone(zone("Asia/Tokyo")).local_date(), CivilDate(2025, 3, 5));
  EXPECT_EQ(late.in_zone(zone("America/New_York")).local_date(), CivilDate(2025, 3, 4));
}

TEST(ZonedInstant, LookupTellsUniqueNonexistentAndAmbiguousApart) {
  struct Case {
    const char* zone;
    CivilDate date;
    int hour, minute;
    LocalResolution kind;
    int earliest_utc_hour, latest_utc_hour;  // on the same date, minutes as given
  };
  // London's 01:30 on 30 March falls in the skipped hour, while on 26 October it occurs twice:
  // first at 00:30 UTC in summer time, then at 01:30 UTC. New York's 01:30 on 2 November is 05:30
  // or 06:30 UTC.
  for (const Case& c : std::initializer_list<Case>{
           {"Europe/London", {2025, 3, 4}, 9, 30, LocalResolution::unique, 9, 9},
           {"Europe/London", {2025, 3, 30}, 1, 30, LocalResolution::nonexistent, 0, 0},
           {"Europe/London", {2025, 10, 26}, 1, 30, LocalResolution::ambiguous, 0, 1},
           {"America/New_York", {2025, 3, 9}, 2, 30, LocalResolution::nonexistent, 0, 0},
           {"America/New_York", {2025, 11, 2}, 1, 30, LocalResolution::ambiguous, 5, 6},
       }) {
    auto local = make_local_time(c.date, c.hour, c.minute);
    ASSERT_TRUE(local.has_value());
    LocalLookup found = lookup_local(zone(c.zone), *local);
    EXPECT_EQ(found.kind, c.kind) << c.zone << " " << c.date.to_string();
    if (c.kind == LocalResolution::nonexistent) {
      EXPECT_FALSE(found.earliest.has_value());
      EXPECT_FALSE(unique_instant(zone(c.zone), *local).has_value());
      continue;
    }
    EXPECT_EQ(found.earliest->instant(), utc_at(c.date.year(), c.date.month(), c.date.day(),
                                                c.earliest_utc_hour, c.minute));
    EXPECT_EQ(found.latest->instant(), utc_at(c.date.year(), c.date.month(), c.date.day(),
                                              c.latest_utc_hour, c.minute));
    EXPECT_EQ(unique_instant(zone(c.zone), *local).has_value(), c.kind == LocalResolution::unique);
  }
}

TEST(ZonedInstant, MakeLocalTimeRefusesOutOfRangeFields) {
  CivilDate day(2025, 3, 4);
  // Hour 24, minute 60, second 60 and a fraction of one whole second are refused, as are 29
  // February in a common year and years outside the supported range.
  EXPECT_FALSE(make_local_time(day, 24, 0));
  EXPECT_FALSE(make_local_time(day, 12, 60));
  EXPECT_FALSE(make_local_time(day, -1, 0));
  EXPECT_FALSE(make_local_time(day, 0, 0, 60));
  EXPECT_FALSE(make_local_time(day, 0, 0, 0, 1s));
  EXPECT_FALSE(make_local_time(CivilDate(2025, 2, 29), 0, 0));
  EXPECT_FALSE(make_local_time(CivilDate(9999, 1, 1), 0, 0));
  EXPECT_FALSE(make_local_time(CivilDate(1000, 1, 1), 0, 0));
  // The last nanosecond of a day is still valid.
  EXPECT_TRUE(make_local_time(day, 23, 59, 59, 999999999ns));
}

TEST(ZonedInstant, LenientResolutionMovesPastAGapAndTakesTheEarlierOfTwo) {
  const quor::TimeZone* london = zone("Europe/London");
  // The gap time is read with the offset from before the gap, so 01:30 GMT becomes 02:30 BST, one
  // hour later on the wall.
  auto gap = resolve_local_leniently(london, *make_local_time({2025, 3, 30}, 1, 30));
  EXPECT_EQ(gap.instant(), utc_at(2025, 3, 30, 1, 30));
  EXPECT_EQ(format_local_datetime(gap.local_time()), "2025-03-30 02:30:00");
  auto repeated = resolve_local_leniently(london, *make_local_time({2025, 10, 26}, 1, 30));
  EXPECT_EQ(repeated.instant(), utc_at(2025, 10, 26, 0, 30));
}

TEST(ZonedInstant, ZoneLookupByNameReportsUnknownNames) {
  EXPECT_TRUE(time_zone_by_name("Europe/London").has_value());
  auto unknown = time_zone_by_name("Mars/Olympus");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().outermost(), "'Mars/Olympus' is not a valid timezone");
  // Relative and absolute file paths, doubled or trailing slashes, bare directory names, database
  // files, the right and posix trees, posixrules, Factory and the empty string are all refused.
  for (const char* outside : {"../../etc/passwd", "/etc/passwd", "Europe/../../x",
                              "Europe/../../etc/hostname", "/etc/localtime", "Europe//London",
                              "Europe/London/", "./UTC", "Europe", "zone.tab", "right/UTC",
                              "posix/Europe/London", "posixrules", "Factory", ""}) {
    EXPECT_EQ(find_time_zone(outside), nullptr) << outside;
  }
}

TEST(ZonedInstant, AZoneIsOneObjectWhicheverWayItIsFound) {
  const quor::TimeZone* london = find_time_zone("Europe/London");
  ASSERT_NE(london, nullptr);
  // A second lookup returns the same pointer.
  EXPECT_EQ(find_time_zone("Europe/London"), london);
  EXPECT_EQ(london->name(), "Europe/London");
  // Looked up one by one, a zone keeps its rules: summer time in London.
  auto summer = london->get_info(date::sys_days{date::year{2025} / 7 / 1});
  EXPECT_EQ(summer.offset, std::chrono::hours{1});
  const quor::TimeZone* link = find_time_zone("US/Eastern");  // a link in the database
  ASSERT_NE(link, nullptr);
  // The link gets the linked zone's rules: five hours behind UTC in January.
  EXPECT_EQ(link->get_info(date::sys_days{date::year{2025} / 1 / 1}).offset, std::chrono::hours{-5});
}

}  // namespace
}  // namespace quor
