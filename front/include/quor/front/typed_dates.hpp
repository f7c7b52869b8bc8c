// What a user types for a day, a time or a period, read one way by every
// command of every front. ISO dates and the words the module's natural
// reader takes ("yesterday", "3 April", "monday 9:00") are read by that
// reader; an all-numeric date whose day and month could swap ("03/04/2026",
// "03-04-2026", "3/4/26", "12.01.2026") is refused before it is read, with a
// line naming the text and the ISO dates it could mean. A numeric date only
// one order reads ("13/04/2026") is taken as written.
//
// The module's own parse_natural_date and parse_natural_datetime keep reading
// numeric dates day first: the refusal is the command's, applied here.
//
// Pure functions over the values handed in; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quor/utils/civil_date.hpp"
#include "quor/utils/error.hpp"
#include "quor/utils/natural_date.hpp"
#include "quor/utils/zoned_instant.hpp"

namespace quor::front {

// Why the command does not read `text` (invalid_input: the numeric date in
// it and the ISO forms to write instead), or nullopt when it may be read.
// A date without its year is in `today`'s year; a two-digit year in 2000s.
std::optional<Error> typed_date_refusal(std::string_view text, CivilDate today);

// A day: `today` for a blank text, else the module's reading of `text`.
Result<CivilDate> read_day(std::string_view text, CivilDate today, const TimeZone* zone);

// A moment of today or any other day ("9:30", "yesterday 17:00"); of a
// clock time the clocks show twice, `repeated` says which.
Result<ZonedInstant> read_time(std::string_view text, CivilDate today, const ZonedInstant& now,
                               RepeatedTime repeated);

// A moment as the recording commands read it, with the lines to warn of
// before the command's own (which of a time the clocks show twice it took).
struct TypedMoment {
  ZonedInstant at;
  std::vector<std::string> warnings;
};

struct MomentOptions {
  std::optional<CivilDate> day;  // where a bare clock time is ("9:30"); else today
  bool end = false;              // "24:00" (after a day or alone) ends that day
  bool later = false;            // of a time the clocks show twice, the second
};

// A moment on any day: "9:30", "9am", "10 minutes ago", "yesterday 17:00",
// "monday 9:00", "2026-12-01 22:00", or a day alone (its first instant). A
// clock time the clocks skip is refused; of one they show twice the first
// is taken (the second with `later`), with a warning saying which.
Result<TypedMoment> read_moment(std::string_view text, CivilDate today, const ZonedInstant& now,
                                const MomentOptions& options);

struct WallClock {
  int hour;
  int minute;
  int second = 0;
  Nanos nanos{0};
};

// The wall-clock time `clock` of `day` in `zone`, as read_moment places a
// clock time typed as `text` (which a refusal names).
Result<TypedMoment> wall_clock_on(CivilDate day, WallClock clock, const TimeZone* zone,
                                  std::string_view text, bool later);

// The first and last day of a period, both included.
struct DayRange {
  CivilDate first;
  CivilDate last;
};

// How a period may be written, for help texts and refusals.
// (a macro too, for the command table's help of --period)
#define QUOR_PERIOD_FORMS                                                                  \
  "\"today\", \"yesterday\", \"this week\", \"last week\", \"this month\", \"last month\", " \
  "a week \"2026-W50\", a month \"2026-12\", a year \"2026\" or a day"
inline constexpr std::string_view kPeriodForms = QUOR_PERIOD_FORMS;

// A period: the words of kPeriodForms (any case and spacing), an ISO week,
// a month, a year, or a single day as read_day reads it.
Result<DayRange> read_period(std::string_view text, CivilDate today, const TimeZone* zone);

// Monday to Sunday of the week holding `day`; the month holding it.
DayRange week_of(CivilDate day);
DayRange month_of(CivilDate day);
// The ISO week number of `day` (1 to 53; the week of 4 January is 1).
int iso_week_number(CivilDate day);

}  // namespace quor::front
