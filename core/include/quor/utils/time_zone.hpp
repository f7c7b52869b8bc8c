// Lookup of IANA time zones by name and detection of the system's zone.
//
// The first lookup loads the OS time-zone database (several milliseconds);
// later lookups are cheap. Safe to call from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <date/tz.h>

#include "quor/utils/error.hpp"

namespace quor {

// The zone named `name`, or nullptr when the database has no such zone.
const date::time_zone* find_time_zone(std::string_view name);

// As find_time_zone, failing with "'{name}' is not a valid timezone".
Result<const date::time_zone*> time_zone_by_name(std::string_view name);

// The IANA name of the system's configured zone ($TZ, /etc/timezone or the
// target of /etc/localtime), or nothing when none can be found.
std::optional<std::string> detect_system_time_zone_name();

}  // namespace quor
