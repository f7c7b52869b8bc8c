// The one place where Python dates, datetimes, timedeltas and time zones
// meet the core's CivilDate, ZonedInstant and durations. Every Python class
// converts through these helpers so that the rules (zone name from `key`,
// `zone` or str(tzinfo); fold and offset ignored; results in zoneinfo with
// fold 0) hold everywhere alike.
//
// All functions need the GIL and raise Python exceptions (pybind11
// error_already_set) on failure.
#pragma once

#include <pybind11/pybind11.h>

#include "python/frame.hpp"
#include "quor/utils/civil_date.hpp"
#include "quor/utils/zoned_instant.hpp"

namespace quor::py {

bool is_py_date(pyb::handle value);      // datetime.date or a subclass (datetimes too)
bool is_py_datetime(pyb::handle value);  // datetime.datetime or a subclass

// `obj.isoformat()` read as "%Y-%m-%d". ValueError with the date reader's
// message ("trailing input" for a datetime); TypeError when isoformat does
// not return a str. The caller checks is_py_date first.
CivilDate date_from_py(pyb::handle obj);
pyb::object date_to_py(CivilDate date);

// The wall-clock fields of an aware datetime read in its IANA zone.
// ValueError: "Expected timezone-aware datetime", "Unrecognized timezone
// '{}'", "Date {} is outside the supported range 1678-01-01 to 2261-12-31",
// "Ambiguous or invalid datetime", "Invalid microseconds"; TypeError
// when the zone's `key`/`zone` attribute is not a str. The caller checks
// is_py_datetime first.
ZonedInstant datetime_from_py(pyb::handle obj);
// A datetime with tzinfo zoneinfo.ZoneInfo(<zone name>) and fold 0;
// microseconds truncated.
pyb::object datetime_to_py(const ZonedInstant& instant);

// Argument forms: TypeError "argument '<name>' must be ..." for the wrong
// type, then the conversions above.
CivilDate to_date(pyb::handle value, const char* name);
ZonedInstant to_datetime(pyb::handle value, const char* name);
std::optional<ZonedInstant> to_opt_datetime(pyb::handle value, const char* name);

// A zone given as a ZoneInfo or a plain name: str(tz) looked up in the IANA
// database; ValueError "'{}' is not a valid timezone".
const TimeZone* zone_from_py(pyb::handle tz);

// A datetime.timedelta at microsecond precision (the rest truncated towards
// zero).
pyb::object timedelta_to_py(Nanos duration);

// `to - from` as a datetime.timedelta, truncated like timedelta_to_py. Two
// instants far apart (centuries) differ by more than 64-bit nanoseconds hold,
// so the difference is taken in seconds and a sub-second rest.
pyb::object timedelta_between(const ZonedInstant& from, const ZonedInstant& to);

}  // namespace quor::py
