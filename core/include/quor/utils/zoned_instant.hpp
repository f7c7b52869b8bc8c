// Zone-aware instants: an instant on the UTC time line (nanosecond precision)
// together with the IANA zone in which it is read, and the lookup of a
// wall-clock time in a zone.
//
// Civil (wall-clock) times and instants are separate types and meet only
// through a zone: `lookup_local` tells whether a wall-clock time names one
// instant, none (skipped by a daylight-saving change, or fields out of range)
// or two (repeated). Two `ZonedInstant`s compare by instant alone, so the same
// moment read in London and in New York is equal. Values are plain and
// immutable; zones are loaded once per process and live forever, so
// instants are safe to copy between threads.
#pragma once

#include <chrono>
#include <compare>
#include <optional>
#include <string_view>

#include "quor/utils/time_zone.hpp"

#include "quor/utils/civil_date.hpp"

namespace quor {

using Nanos = std::chrono::nanoseconds;
// A point on the UTC time line.
using Instant = date::sys_time<Nanos>;
// A wall-clock date and time without a zone.
using LocalDateTime = date::local_time<Nanos>;

// The years an instant can hold: nanoseconds since 1970 in 64 bits reach
// from 1677 to 2262; whole years inside that span are accepted.
inline constexpr int kMinYear = 1678;
inline constexpr int kMaxYear = 2261;

// The zone named "UTC" (the first call reads its file).
const TimeZone* utc_zone();

class ZonedInstant {
 public:
  // The Unix epoch in UTC.
  ZonedInstant();
  // `zone` must not be null (InternalFailure otherwise).
  ZonedInstant(Instant instant, const TimeZone* zone);
  static ZonedInstant utc(Instant instant) { return ZonedInstant(instant, utc_zone()); }

  Instant instant() const { return instant_; }
  const TimeZone* zone() const { return zone_; }
  // The IANA name the zone was looked up by ("Europe/London", "UTC").
  std::string_view zone_name() const { return zone_->name(); }

  // The wall-clock reading in the instant's zone.
  LocalDateTime local_time() const { return zone_->to_local(instant_); }
  CivilDate local_date() const;
  // Offset, daylight-saving flag and abbreviation in effect at the instant.
  date::sys_info info() const { return zone_->get_info(instant_); }
  // Seconds east of UTC at the instant.
  std::chrono::seconds utc_offset() const { return info().offset; }

  // The same instant read in another zone.
  ZonedInstant in_zone(const TimeZone* zone) const { return ZonedInstant(instant_, zone); }

  ZonedInstant operator+(Nanos d) const { return ZonedInstant(instant_ + d, zone_); }
  ZonedInstant operator-(Nanos d) const { return ZonedInstant(instant_ - d, zone_); }
  friend Nanos operator-(const ZonedInstant& a, const ZonedInstant& b) {
    return a.instant_ - b.instant_;
  }

  friend bool operator==(const ZonedInstant& a, const ZonedInstant& b) {
    return a.instant_ == b.instant_;
  }
  friend auto operator<=>(const ZonedInstant& a, const ZonedInstant& b) {
    return a.instant_ <=> b.instant_;
  }

 private:
  Instant instant_;
  const TimeZone* zone_;
};

// How a wall-clock time maps onto instants in a zone.
enum class LocalResolution {
  unique,       // exactly one instant
  nonexistent,  // skipped at the start of daylight-saving time, or invalid fields
  ambiguous,    // repeated at its end: `earliest` and `latest` differ
};

struct LocalLookup {
  LocalResolution kind;
  // Set for unique and ambiguous (both equal when unique).
  std::optional<ZonedInstant> earliest;
  std::optional<ZonedInstant> latest;
};

// The wall-clock time `hour:minute:second` (+ `nanos`) on `date`, or nothing
// when a field is out of range (hour 24, minute 60, negative values, a year
// outside kMinYear..kMaxYear).
std::optional<LocalDateTime> make_local_time(CivilDate date, int hour, int minute, int second = 0,
                                             Nanos nanos = Nanos{0});

LocalLookup lookup_local(const TimeZone* zone, LocalDateTime local);

// The single instant `local` names in `zone`, or nothing when it names none or two.
std::optional<ZonedInstant> unique_instant(const TimeZone* zone, LocalDateTime local);

// A lenient reading for computed times that must land somewhere: the earlier
// of two instants in a repeated hour, and for a skipped time the instant
// after the gap read with the offset in force before it (01:30 in a one-hour
// gap becomes 02:30 in the new offset).
ZonedInstant resolve_local_leniently(const TimeZone* zone, LocalDateTime local);

// The civil date of a wall-clock time.
CivilDate date_of(LocalDateTime local);

}  // namespace quor
