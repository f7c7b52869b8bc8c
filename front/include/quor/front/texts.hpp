// The words of the running-session commands (status, start, stop, continue):
// one function per message, shared by every front of the `quor` command (the
// native executable and the Python command through the binding), so that a
// wording changes in one place.
//
// Pure functions of plain values: no I/O, no clock, safe from any thread.
// Times are shown in the zone of the instant given.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "quor/models/session.hpp"
#include "quor/utils/civil_date.hpp"
#include "quor/utils/zoned_instant.hpp"

namespace quor::front {

// H:MM, hours unbounded, the minutes rounded toward zero: 5400 s -> "1:30",
// -90 s -> "-0:01".
std::string duration_text(Nanos elapsed);
// The wall-clock time HH:MM in the instant's own zone.
std::string clock_text(const ZonedInstant& at);
// "14:30" on `today`, "yesterday 14:30", else "2026-12-11 14:30".
std::string when_text(const ZonedInstant& at, CivilDate today);
// The title ("(untitled)" without one) and its set fields:
// "Write [role acme:engineer, tracker PRJ-1]".
std::string describe(const Session& session);
// 'Title' in quotes, or (untitled).
std::string named(const Session& session);

// Standard output.
std::string running_line(const Session& running, const ZonedInstant& began, CivilDate today,
                         Nanos elapsed);
std::string no_session_line();
std::string today_line(Nanos total);
std::string started_line(const Session& session, CivilDate today);
// A running session ended by a new start.
std::string stopped_after_line(const Session& stopped, Nanos length);
// A session ended by `stop`.
std::string stopped_at_line(const Session& stopped, CivilDate today, Nanos length);
std::string replaced_line(const Session& replaced);

// Standard error (warnings).
std::string forgotten_warning(CivilDate day, const Session& session);
// `stop_at` is the shortest text `quor stop --at` reads back to the likely end;
// `later` when it names the second of a time the clocks show twice.
std::string long_running_warning(const Session& running, Nanos elapsed, std::string_view stop_at,
                                 bool later = false);
// A skipped plan file, `name` relative to the ledger.
std::string skipped_plan_warning(std::string_view name, std::string_view reason);

// A title that matches no session hint, books nothing to a client and is
// close to the hint `hint`.
std::string unplanned_title_warning(std::string_view title, std::string_view hint);

// Errors (the message after "Error: ").
// A value no plan of the day offers, with the close ones (none: the --force
// hint); without `hint`, the refusal alone.
std::string unknown_value_error(std::string_view kind, std::string_view value,
                                const std::vector<std::string>& close, bool hint = true);
// " Did you mean 'a' or 'b'?", or nothing without close values.
std::string did_you_mean(const std::vector<std::string>& close);
// A filter's bare value that several used values share.
std::string ambiguous_filter_value_error(std::string_view field, std::string_view value,
                                         const std::vector<std::string>& matches);
// A bare value several plans offer, with their values.
std::string ambiguous_value_error(std::string_view kind, std::string_view value,
                                  const std::vector<std::string>& offered);
std::string left_open_error(CivilDate day, const Session& session);
std::string future_start_error(const ZonedInstant& at, const ZonedInstant& now, CivilDate today);
// A start on the earlier `day` while `running` runs today.
std::string running_today_error(const Session& running, CivilDate day);
std::string nothing_to_continue_error();
// `which` as typed; its quoting follows the Python command's (repr of a text).
std::string no_title_to_continue_error(std::string_view which);
// A row number as typed, in digits of any length.
std::string no_such_row_error(CivilDate day, std::string_view number, size_t count);

// History entries of the changes (one short line each).
std::string start_change(const Session& started);
std::string continue_change(const Session& continued);

// The corrections (modify, delete, split, join, move) and the checks every
// change to a day's sessions passes.

// A session's end as the day's timeline shows it: "running", "24:00" for an
// end on a later day, else HH:MM.
std::string end_text(const Session& session, CivilDate day);
// "09:00-10:30" on `day`.
std::string span_text(const Session& session, CivilDate day);

// Standard output.
std::string changed_line(long long number, CivilDate day, const Session& changed);
std::string deleted_line(long long number, CivilDate day, const Session& deleted);
std::string split_line(long long number, CivilDate day, const Session& first,
                       const Session& second, const Session& old);
std::string joined_line(long long number, CivilDate day, const Session& joined);
// The next session's values, which the joined session did not keep.
std::string join_dropped_values_line(long long number, const Session& following);
std::string moved_line(const Session& old, CivilDate day, const Session& first,
                       const Session& last);

// Errors (the message after "Error: ").
std::string future_end_error(const ZonedInstant& end, const ZonedInstant& now, CivilDate today);
std::string end_not_after_start_error(const ZonedInstant& end, const ZonedInstant& start,
                                      CivilDate today);
// A second session running on the day of `running`.
std::string still_running_error(const Session& running);
std::string overlap_error(const Session& changed, const Session& other);
std::string off_day_error(long long number, CivilDate day);
std::string not_inside_error(const ZonedInstant& at, CivilDate today, long long number,
                             CivilDate day, const Session& session);
std::string last_of_day_error(long long number, CivilDate day);
std::string move_running_error(long long number, CivilDate day);

// History entries of the changes.
std::string modify_change(CivilDate day, const Session& old);
std::string delete_change(CivilDate day, const Session& old);
std::string confirm_change(CivilDate day, const Session& kept);
std::string split_change(CivilDate day, const Session& old, const ZonedInstant& at);
std::string join_change(CivilDate day, const Session& old, const Session& following);
std::string move_change(CivilDate day, const Session& old, const Session& first);

// config.toml's `key` holds `shown` (the value as Python's repr() writes
// it), which is not a positive number of hours: `fallback` is used.
std::string bad_setting_warning(std::string_view key, std::string_view shown, double fallback);

// Recording past time and undoing a start (track, stop --at, cancel).
// A session recorded on `day` (one line for each day a track spans).
std::string recorded_line(const Session& session, CivilDate day);
// A neighbour `track --adjust` changed on `day`: `kept` holds what is left
// of `old` (nothing: removed; one: trimmed; two: split around the new one).
std::string adjusted_line(CivilDate day, const Session& old, const std::vector<Session>& kept);
// A running session dropped by `cancel`; `day` is its own, named unless `today`.
std::string cancelled_line(const Session& running, CivilDate day, CivilDate today);
// The day a cancelled session was carried over from.
std::string began_earlier_line(CivilDate first_day, const Session& first);
// `stop --at` before the start of the session it would end.
std::string stop_before_start_error(const ZonedInstant& at, const Session& session,
                                    CivilDate today);
std::string nothing_open_on_error(CivilDate day);
std::string nothing_to_stop_error();
std::string nothing_to_cancel_error();
std::string track_change(const Session& first, const Session& last);
std::string stop_at_change(const Session& stopped, CivilDate today);
std::string cancel_change(CivilDate day, const Session& running);

// The timeline's overlaps as the views, reports and timesheets name them.
// "09:00-10:00 'Review'" (the end "open" while it runs), in its own zone.
std::string timed_name(const Session& session);
// "2 sessions overlap, 0:30 counted twice".
std::string overlap_summary(std::size_t sessions, Nanos counted_twice);
// "2026-12-01: 2 sessions overlap, 0:30 counted twice; quor day 2026-12-01".
std::string overlap_day_warning(CivilDate day, std::string_view summary);
// "09:00-10:00 'Review' and 09:30-11:00 'Call' overlap".
std::string overlap_pair_problem(const Session& first, const Session& second);
// The same pair when the two bill different clients, each named with its
// client: "13:00-17:00 'Ops' (initech) and 15:00-16:00 'Build' (acme) overlap:
// that time is billed to both" ("no client" for a session without one).
std::string billed_twice_problem(const Session& first, const Session& second);

}  // namespace quor::front
