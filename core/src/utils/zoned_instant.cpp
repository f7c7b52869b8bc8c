/*
 * Converts between instants and local date-times of a zone. ZonedInstant pairs an instant with a
 * zone that is never null. The lookups ask the zone's get_info which offset applies to a local
 * time, giving one instant, two (a repeated hour) or none (a skipped hour).
 */
#include "quor/utils/zoned_instant.hpp"

#include "quor/utils/error.hpp"
#include "quor/utils/time_zone.hpp"

namespace quor {

const TimeZone* utc_zone() {
  // Found once, on the first call; if the lookup throws, the static stays uninitialised and the
  // next call tries again.
  static const TimeZone* const zone = [] {
    const TimeZone* found = find_time_zone("UTC");
    if (found == nullptr) found = find_time_zone("Etc/UTC");
    if (found == nullptr) throw InternalFailure("The time-zone database has no UTC zone");
    return found;
  }();
  return zone;
}

ZonedInstant::ZonedInstant() : instant_(Instant{}), zone_(utc_zone()) {}

ZonedInstant::ZonedInstant(Instant instant, const TimeZone* zone)
    : instant_(instant), zone_(zone) {
  if (zone_ == nullptr) throw InternalFailure("ZonedInstant built without a zone");
}

CivilDate ZonedInstant::local_date() const { return date_of(local_time()); }

CivilDate date_of(LocalDateTime local) {
  return CivilDate(date::sys_days(date::floor<date::days>(local).time_since_epoch()));
}

std::optional<LocalDateTime> make_local_time(CivilDate date, int hour, int minute, int second,
                                             Nanos nanos) {
  // Seconds stop at 59, so a leap second's 60 is refused, and nanos must fall in [0, 1 s).
  if (!date.ymd.ok() || date.year() < kMinYear || date.year() > kMaxYear) return std::nullopt;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
    return std::nullopt;
  }
  if (nanos < Nanos{0} || nanos >= std::chrono::seconds{1}) return std::nullopt;
  return LocalDateTime(date.days().time_since_epoch()) + std::chrono::hours{hour} +
         std::chrono::minutes{minute} + std::chrono::seconds{second} + nanos;
}

LocalLookup lookup_local(const TimeZone* zone, LocalDateTime local) {
  // The zone is asked at whole seconds, but the offset is applied to the full `local`, so
  // fractions of a second survive.
  const date::local_info info = zone->get_info(date::floor<std::chrono::seconds>(local));
  auto at = [&](const date::sys_info& i) {
    return ZonedInstant(Instant((local - i.offset).time_since_epoch()), zone);
  };
  switch (info.result) {
    case date::local_info::unique:
      return {LocalResolution::unique, at(info.first), at(info.first)};
    case date::local_info::ambiguous:
      // `first` is the period before the change: at 01:30 on a night going from -04:00 to -05:00,
      // it gives 05:30 UTC and `second` gives 06:30 UTC.
      return {LocalResolution::ambiguous, at(info.first), at(info.second)};
    default:
      return {LocalResolution::nonexistent, std::nullopt, std::nullopt};
  }
}

std::optional<ZonedInstant> unique_instant(const TimeZone* zone, LocalDateTime local) {
  LocalLookup found = lookup_local(zone, local);
  if (found.kind != LocalResolution::unique) return std::nullopt;
  return found.earliest;
}

ZonedInstant resolve_local_leniently(const TimeZone* zone, LocalDateTime local) {
  // A repeated hour also resolves to its earlier instant, since `first` is used. Example: 02:30 in
  // a gap from -05:00 to -04:00 becomes 07:30 UTC, which reads 03:30 locally.
  const date::local_info info = zone->get_info(date::floor<std::chrono::seconds>(local));
  // For a gap, `first` is the period before it: reading `local` with that
  // offset lands after the transition by the time `local` lies inside the gap.
  return ZonedInstant(Instant((local - info.first.offset).time_since_epoch()), zone);
}

}  // namespace quor
