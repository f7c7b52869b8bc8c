// Text forms of civil and zone-aware times, in one place: the wall-clock times
// of log files ("09:00", "09:00+0100"), the "HH:MM" texts of session
// dictionaries, RFC 3339 (written with the zone's numeric offset, read into
// UTC), the JSON form of instants (`serialize_datetime` /
// `deserialize_datetime`) and the readable forms used in messages.
//
// Readers never throw and accept only the whole text; their failures are
// error values. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "quor/utils/civil_date.hpp"
#include "quor/utils/error.hpp"
#include "quor/utils/zoned_instant.hpp"

namespace quor {

// ---- calendar dates ----

// Reads exactly "%Y-%m-%d" (four-digit year, two-digit month and day).
// Errors: "premature end of input", "trailing input", "input contains invalid
// characters", "input is out of range" (no such day).
Result<CivilDate> parse_civil_date(std::string_view text);

// Success for a date of the years an instant holds (kMinYear to kMaxYear),
// else the one message for every date outside them: "Date 1600-01-01 is
// outside the supported range 1678-01-01 to 2261-12-31".
Status check_supported_date(CivilDate date);

// ---- readable forms ----

// The fraction of a second as ".250", ".000001" or ".000000001": the fewest
// of 3, 6 or 9 digits that show it exactly; empty when zero.
std::string fraction_text(Nanos sub_second);

// "2025-03-30 01:30:00": date, blank, hours:minutes:seconds (no fraction).
std::string format_local_datetime(LocalDateTime local);

// strftime-style formatting (date::format) of the instant's wall clock in its
// own zone; %z gives +0100, %Ez +01:00, %Z the abbreviation. Avoid %S and %T,
// which print nine fraction digits.
std::string format_local(const ZonedInstant& at, const char* pattern);

// "2025-03-04T09:00:00GMT": wall clock, a fraction only when not zero (3, 6
// or 9 digits), then the zone's abbreviation at that instant.
std::string format_with_abbreviation(const ZonedInstant& at);

// ---- log files ----

// "09:00" or, with `with_offset`, "09:00+0100" ("%H:%M" / "%H:%M%z"), read
// in the instant's own zone (convert with in_zone first). Seconds and
// fractions are dropped.
std::string format_log_time(const ZonedInstant& at, bool with_offset);

// A log-file time on `date`, result in `zone`. After trimming blanks:
// - a text holding "+", or holding "-" and at least 6 bytes long, carries its
//   own offset: "{date}T{text}" is read as "%Y-%m-%dT%H:%M%z" (offset as
//   +HHMM or +HH:MM) and the instant converted into `zone`;
// - otherwise "H:M" (exactly two ":"-separated unsigned integers) names a
//   wall-clock time that must occur exactly once in `zone`.
// Errors: "Invalid time format: {text}", the integer reader's message,
// "Invalid datetime: {date} {hour}:{minute}" (or "{date} {text}" for a time
// with an offset on a day outside kMinYear..kMaxYear), or the date-time
// parser's message.
Result<ZonedInstant> parse_log_time(std::string_view text, CivilDate date,
                                    const TimeZone* zone);

// The end of `date` in `zone`, written "24:00": the first instant of the
// next day (its midnight, or the end of a gap or the first of two midnights
// when the zone changes offset then). Nothing outside kMinYear..kMaxYear.
std::optional<ZonedInstant> end_of_day(CivilDate date, const TimeZone* zone);

// A session's end in a log file: "24:00" (with the day's closing offset when
// `with_offset`) for end_of_day(date), else format_log_time.
std::string format_log_end_time(const ZonedInstant& at, CivilDate date, bool with_offset);

// A session's end read from a log file: "24:00", or "24:00" with the offset
// in force at the end of the day, is end_of_day(date); any other text reads as
// parse_log_time. A start never reads "24:00".
Result<ZonedInstant> parse_log_end_time(std::string_view text, CivilDate date,
                                        const TimeZone* zone);

// A dictionary time text "HH:MM" (hours 0-23, minutes 0-59, one or two
// digits each, nothing else) on `date` in `zone`. Errors:
// "Fixed-offset time strings like '{}' are not allowed. Use HH:MM format.",
// "Invalid time format: {}", "Ambiguous or nonexistent time for {} in {}".
Result<ZonedInstant> combine_date_time(CivilDate date, const TimeZone* zone,
                                       std::string_view text);

// ---- RFC 3339 and JSON ----

// "2025-03-04T09:00:00+01:00": seconds always, a fraction only when not zero
// (3, 6 or 9 digits), the zone's numeric offset (+00:00 for UTC, never "Z").
std::string format_rfc3339(const ZonedInstant& at);

// Reads RFC 3339 ("T", "t" or a blank between date and time; any number of
// fraction digits, kept to nanoseconds; "Z", "z" or +HH:MM) into an instant
// held in UTC.
Result<ZonedInstant> parse_rfc3339(std::string_view text);

// The JSON form of an instant: in the zones named exactly "UTC" or "Etc/UTC",
// "%Y-%m-%dT%H:%M:%SZ", with six truncated fraction digits when the
// sub-second part is at least one microsecond; in any other zone
// format_rfc3339.
std::string serialize_datetime(const ZonedInstant& at);
// Reads what serialize_datetime writes, so that writing it again gives the
// same text (signed documents depend on it): "Z" is held in UTC; an offset
// in `zone_hint` when that zone has the offset at the instant, else in a
// zone that does (Etc/GMT-1 for +01:00), else in UTC.
Result<ZonedInstant> deserialize_datetime(std::string_view text,
                                          const TimeZone* zone_hint = nullptr);

}  // namespace quor
