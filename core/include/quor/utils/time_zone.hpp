// IANA time zones read from the system's TZif files, one zone at a time, and
// detection of the system's zone.
//
// `find_time_zone` reads only the file of the zone it is asked for (the
// first time; later lookups of the name are a map look-up), so a command
// that uses one zone never lists the zone directory. A zone answers instants
// after its file's last transition from the file's POSIX TZ rule, so summer
// time goes on past 2037. Zones live until the process ends: a name always
// gives the same pointer, and zones may be compared by pointer. Safe to call
// from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <date/tz.h>

#include "quor/utils/error.hpp"

namespace quor {

// One kind of local time a zone keeps: its offset east of UTC, whether it is
// summer time, and its abbreviation ("BST", "+03").
struct LocalTimeType {
  std::chrono::seconds offset{0};
  bool is_dst = false;
  std::string abbrev;
};

// A day of the year in a POSIX TZ rule, and the local time of day the
// change happens at (which may be negative or past 24:00).
struct PosixDayRule {
  enum class Kind { julian_no_leap, zero_based, month_week_day };
  Kind kind = Kind::month_week_day;
  int day = 0;  // Jn (1-365) or n (0-365)
  int month = 0, week = 0, weekday = 0;  // Mm.w.d: week 5 is the last
  std::chrono::seconds time{7200};
};

// A POSIX TZ rule ("GMT0BST,M3.5.0/1,M10.5.0"): standard time, and summer
// time between `start` (read in standard time) and `end` (in summer time).
struct PosixZone {
  LocalTimeType standard;
  std::optional<LocalTimeType> daylight;
  PosixDayRule start, end;
};

// What a TZif file says: transitions in ascending order, the type each one
// starts, and the rule for the instants after the last one.
struct ZoneRules {
  std::vector<date::sys_seconds> transitions;
  std::vector<std::uint8_t> type_of;  // one per transition, into `types`
  std::vector<LocalTimeType> types;   // never empty; types[0] is in force first
  std::optional<PosixZone> footer;
};

// A zone: the offsets it keeps, with the interface `date::zoned_time` and
// the date library's formatting expect of a zone.
class TimeZone {
 public:
  TimeZone(std::string name, ZoneRules rules);

  // The name the zone was looked up by ("Europe/London", "US/Eastern").
  const std::string& name() const { return name_; }

  // The period of one offset that holds `at`.
  template <class D>
  date::sys_info get_info(date::sys_time<D> at) const {
    return info_at(date::floor<std::chrono::seconds>(at));
  }
  // Whether a wall-clock time names one instant, none or two, with the
  // periods involved (as the date library's own zones tell it).
  template <class D>
  date::local_info get_info(date::local_time<D> at) const {
    return local_info_at(date::floor<std::chrono::seconds>(at));
  }
  template <class D>
  date::local_time<std::common_type_t<D, std::chrono::seconds>> to_local(
      date::sys_time<D> at) const {
    using Out = std::common_type_t<D, std::chrono::seconds>;
    return date::local_time<Out>{at.time_since_epoch() + get_info(at).offset};
  }

  date::sys_info info_at(date::sys_seconds at) const;
  date::local_info local_info_at(date::local_seconds at) const;

 private:
  date::sys_info table_period(std::size_t next) const;
  date::sys_info rule_period(date::sys_seconds at) const;

  std::string name_;
  ZoneRules rules_;
};

// The zone named `name`, or nullptr when there is no such zone (or the name
// tries to leave the zone directory).
const TimeZone* find_time_zone(std::string_view name);

// The names of all zones in the zone directory, sorted (walked once).
const std::vector<std::string>& zone_names();

// As find_time_zone, failing with "'{name}' is not a valid timezone".
Result<const TimeZone*> time_zone_by_name(std::string_view name);

// The IANA name of the system's configured zone ($TZ, /etc/timezone or the
// target of /etc/localtime), or nothing when none can be found.
std::optional<std::string> detect_system_time_zone_name();

}  // namespace quor
