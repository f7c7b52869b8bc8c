// Natural-language dates and times ("yesterday", "last monday", "April 1",
// "2 hours ago", "3pm", "2025-08-03 09:30"), read relative to a reference
// instant in its zone. Our own small tokenizer and grammar, case-insensitive.
//
// Accepted forms:
//   dates   2025-08-03, 2025/08/03, 3/8/2025, 3.8.25, 3-8-2025, 3/8 (day first)
//           today, yesterday, tomorrow
//           monday (the latest one on or before the reference day), this monday,
//           last monday (1-7 days back), next monday (1-7 days ahead); short names
//           April 1, Apr 1st, 1 April, 1st of April, April 1 2025, April 1, 2025
//   times   09:30, 14:30:15, 3pm, 3 pm, 3:15pm, noon, midnight
//   both    a date then a time, optionally joined by "at", "T" or ",";
//           or a time then a date
//   offsets 2 days ago, an hour ago, in 3 weeks, 30 minutes ago
//           (units: seconds, minutes, hours, days, weeks, months, years and
//           their short forms min, hr, sec, ...)
//   now
// Meaning: a date alone is the start of that day; a time alone is that time
// on the reference instant's local date; minutes, hours and seconds count on
// the time line; days and longer move the calendar and keep the wall clock.
// A named clock time that a daylight-saving change skips is an error, and so
// is one it repeats unless the caller takes the first or the second of the
// two; a computed time in a gap moves past it.
//
// Pure functions; safe from any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "quor/utils/civil_date.hpp"
#include "quor/utils/error.hpp"
#include "quor/utils/zoned_instant.hpp"

namespace quor {

// What a named clock time the clocks show twice (when they go back) reads as.
enum class RepeatedTime { refused, first, second };

// The instant `text` names, in the zone of `reference`. The error names the
// part of the text that was not understood.
Result<ZonedInstant> parse_natural_instant(std::string_view text, const ZonedInstant& reference,
                                           RepeatedTime repeated = RepeatedTime::refused);

// The error of the two boundary parsers below.
struct DateParseError {
  enum class Kind {
    invalid_date,    // text(): "Invalid date string: {message}"
    parser_failure,  // text(): kParserErrorPrefix + the parser's message
  };
  Kind kind;
  std::string message;

  std::string text() const;
};

inline constexpr std::string_view kParserErrorPrefix = "Natural-language date parse error: ";

template <class T>
using DateParseResult = std::expected<T, DateParseError>;

// `today` for an absent or blank text or "today" (any case, blanks around);
// otherwise the local date in `zone` of the text read relative to local
// midnight at the start of `today` (which must occur exactly once in
// `zone`, else "Could not convert date {} to timezone {}").
DateParseResult<CivilDate> parse_natural_date(std::optional<std::string_view> text, CivilDate today,
                                              const TimeZone* zone);

// `now` for an absent or blank text or "now" (any case); otherwise the text
// read relative to `now`, which must fall on `today` in the zone of `now`
// ("Parsed time '{}' resulted in date {} but expected {}. ...").
DateParseResult<ZonedInstant> parse_natural_datetime(std::optional<std::string_view> text,
                                                     CivilDate today, const ZonedInstant& now,
                                                     RepeatedTime repeated = RepeatedTime::refused);

}  // namespace quor
