#include "quor/utils/time_zone.hpp"

#include <gtest/gtest.h>

#include "quor/utils/zoned_instant.hpp"

namespace quor {
namespace {

using namespace std::chrono_literals;
using std::chrono::seconds;

date::sys_seconds utc(int y, unsigned m, unsigned d, int h = 0, int min = 0) {
  return date::sys_days{date::year{y} / m / d} + std::chrono::hours{h} + std::chrono::minutes{min};
}

void expect_same_period(const date::sys_info& ours, const date::sys_info& theirs,
                        const std::string& where) {
  EXPECT_EQ(ours.offset, theirs.offset) << where;
  EXPECT_EQ(ours.save, theirs.save) << where;
  EXPECT_EQ(ours.abbrev, theirs.abbrev) << where;
  EXPECT_EQ(ours.begin, theirs.begin) << where;
  EXPECT_EQ(ours.end, theirs.end) << where;
}

// Up to 2037, where the system's files list every transition, each zone read
// from its own file agrees with the date library's reading of the whole
// database: at both sides of every change, and for the wall-clock times
// around it (skipped, repeated and plain ones).
TEST(TimeZone, AgreesWithTheDateLibraryOnEveryZoneUntil2037) {
  for (const date::time_zone& theirs : date::get_tzdb().zones) {
    const TimeZone* ours = find_time_zone(theirs.name());
    ASSERT_NE(ours, nullptr) << theirs.name();
    date::sys_info period = theirs.get_info(utc(1900, 1, 1));
    while (period.end < utc(2037, 1, 1)) {
      date::sys_seconds change = period.end;
      std::string where = theirs.name() + " at " + date::format("%F %T", change);
      expect_same_period(ours->get_info(change - 1s), theirs.get_info(change - 1s), where);
      expect_same_period(ours->get_info(change), theirs.get_info(change), where);
      date::local_seconds wall{(change + period.offset).time_since_epoch()};
      for (seconds step : {seconds{-3h}, -1s, 0s, 1s, seconds{30min}, seconds{1h}, seconds{2h}}) {
        date::local_info a = ours->get_info(wall + step), b = theirs.get_info(wall + step);
        ASSERT_EQ(a.result, b.result) << where << " wall " << (wall + step).time_since_epoch().count();
        expect_same_period(a.first, b.first, where);
        if (a.result != date::local_info::unique) expect_same_period(a.second, b.second, where);
      }
      period = theirs.get_info(change);
    }
  }
}

// The rare search for a zone by offset walks the zone directory itself, and
// finds the same zones as the date library's database, in the same order.
TEST(TimeZone, ListsTheZonesOfTheDateLibrarysDatabase) {
  std::vector<std::string> theirs;
  for (const date::time_zone& zone : date::get_tzdb().zones) theirs.push_back(zone.name());
  EXPECT_EQ(zone_names(), theirs);
}

// Past the last transition in the file, the zone's rule keeps making changes.
TEST(TimeZone, FollowsTheRuleAfterTheLastTransition) {
  struct Case {
    const char* zone;
    date::sys_seconds at;
    seconds offset;
    const char* abbrev;
  };
  const Case cases[] = {
      {"Europe/London", utc(2200, 7, 1), 1h, "BST"},
      {"Europe/London", utc(2200, 1, 1), 0h, "GMT"},
      {"America/New_York", utc(2200, 7, 1), -4h, "EDT"},
      {"America/New_York", utc(2200, 12, 1), -5h, "EST"},
      {"Australia/Sydney", utc(2200, 1, 1), 11h, "AEDT"},  // summer across the new year
      {"Australia/Sydney", utc(2200, 7, 1), 10h, "AEST"},
      {"America/Nuuk", utc(2100, 7, 1), -1h, "-01"},  // changes at -1:00 local time
      {"Asia/Jerusalem", utc(2200, 7, 1), 3h, "IDT"},
      {"Asia/Tokyo", utc(2200, 7, 1), 9h, "JST"},  // no summer time: the last type holds
      {"UTC", utc(2200, 7, 1), 0h, "UTC"},
  };
  for (const Case& c : cases) {
    const TimeZone* zone = find_time_zone(c.zone);
    ASSERT_NE(zone, nullptr) << c.zone;
    date::sys_info info = zone->get_info(c.at);
    EXPECT_EQ(info.offset, c.offset) << c.zone;
    EXPECT_EQ(info.abbrev, c.abbrev) << c.zone;
    EXPECT_LE(info.begin, c.at);
    EXPECT_GT(info.end, c.at);
  }
}

TEST(TimeZone, FarFutureWallClockTimesAreSkippedAndRepeated) {
  const TimeZone* london = find_time_zone("Europe/London");
  const TimeZone* new_york = find_time_zone("America/New_York");
  ASSERT_NE(london, nullptr);
  ASSERT_NE(new_york, nullptr);
  auto wall = [](int y, unsigned m, unsigned d, int h, int min) {
    return date::local_seconds{utc(y, m, d, h, min).time_since_epoch()};
  };
  date::local_info gap = london->get_info(wall(2200, 3, 30, 1, 30));
  EXPECT_EQ(gap.result, date::local_info::nonexistent);
  EXPECT_EQ(gap.first.offset, 0h);
  EXPECT_EQ(gap.second.offset, 1h);
  EXPECT_EQ(gap.second.begin, utc(2200, 3, 30, 1, 0));
  date::local_info fold = london->get_info(wall(2200, 10, 26, 1, 30));
  EXPECT_EQ(fold.result, date::local_info::ambiguous);
  EXPECT_EQ(fold.first.abbrev, "BST");
  EXPECT_EQ(fold.second.abbrev, "GMT");
  EXPECT_EQ(new_york->get_info(wall(2200, 3, 9, 2, 30)).result, date::local_info::nonexistent);
  EXPECT_EQ(new_york->get_info(wall(2200, 3, 9, 3, 30)).result, date::local_info::unique);
}

}  // namespace
}  // namespace quor
