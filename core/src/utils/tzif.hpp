// Readers of the system's time-zone files (utils layer, internal): the TZif
// format (versions 1 to 4) and the POSIX TZ rule at its end, and the
// transitions such a rule makes in a year.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "quor/utils/error.hpp"
#include "quor/utils/time_zone.hpp"

namespace quor::tzif {

// The rules of a TZif file's bytes. Files with leap seconds (the "right/"
// zones) are refused: instants here are counted without them.
Result<ZoneRules> parse(std::string_view bytes);

// A POSIX TZ string as a TZif file's footer holds it ("EST5EDT,M3.2.0,M11.1.0",
// "<+03>-3"). Summer time needs both of its rules.
Result<PosixZone> parse_posix(std::string_view text);

// The two changes `zone` makes in `year` (it must have summer time), as
// (instant, summer time from then), in the order of the rule: start, end.
std::array<std::pair<date::sys_seconds, bool>, 2> posix_changes(const PosixZone& zone, int year);

}  // namespace quor::tzif
