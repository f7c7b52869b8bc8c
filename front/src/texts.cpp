/*
 * Builds the command's user-facing wording from sessions, instants and days: status lines,
 * warnings, errors and short change entries. Times go through three helpers. duration_text gives
 * whole hours and minutes of a span, clock_text the local HH:MM, and when_text adds "yesterday" or
 * the date when the instant is not on the given day. describe renders a session as its title plus
 * bracketed non-empty fields. Most lines name a session through describe, named or
 * title_or_untitled.
 */
#include "quor/front/texts.hpp"

#include <algorithm>
#include <cstdio>

#include "quor/models/report_groups.hpp"
#include "quor/utils/python_text.hpp"
#include "quor/utils/strings.hpp"

namespace quor::front {

namespace {

std::string title_or_untitled(const Session& s) {
  // An absent or empty title both read as "(untitled)", unquoted.
  return s.title && !s.title->empty() ? *s.title : "(untitled)";
}

}  // namespace

std::string duration_text(Nanos elapsed) {
  auto count = elapsed.count();
  const char* sign = count < 0 ? "-" : "";
  auto magnitude = count < 0 ? -(count + 1) + 1 : count;  // no overflow at the minimum
  // Truncates to whole minutes and prints hours:minutes with unbounded hours: 5400 seconds gives
  // "1:30", 25 hours gives "25:00", and a negative span gets a leading "-".
  auto minutes = static_cast<long long>(magnitude / 60'000'000'000LL);
  char text[32];
  std::snprintf(text, sizeof text, "%s%lld:%02lld", sign, minutes / 60, minutes % 60);
  return text;
}

std::string clock_text(const ZonedInstant& at) {
  // Floors to the minute in local time, then counts minutes since local midnight: 545 prints as
  // "09:05".
  auto local = date::floor<std::chrono::minutes>(at.local_time());
  auto in_day = local - date::floor<date::days>(local);
  auto minutes = in_day.count();
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(minutes / 60),
                static_cast<int>(minutes % 60));
  return text;
}

std::string when_text(const ZonedInstant& at, CivilDate today) {
  CivilDate day = at.local_date();
  // The same day gives "09:05", the day before "yesterday 09:05", and any other day the date
  // string followed by the time.
  if (day == today) return clock_text(at);
  if (day == today.add_days(-1)) return "yesterday " + clock_text(at);
  return day.to_string() + " " + clock_text(at);
}

std::string describe(const Session& s) {
  std::string parts;
  auto add = [&parts](std::string_view field, const std::optional<std::string>& value) {
    // Absent or empty fields are skipped, and the rest are joined as "field value" pairs separated
    // by ", ".
    if (!value || value->empty()) return;
    parts += parts.empty() ? "" : ", ";
    parts += std::string(field) + " " + *value;
  };
  add("role", s.role);
  add("subject", s.subject);
  add("mode", s.mode);
  add("impact", s.impact);
  // A tag is a tracker of its own source, shown as one; the tag the title
  // came from is not said twice.
  const std::string tag_prefix = std::string(kTagSource) + ":";
  for (const auto& tracker : s.trackers) {
    // Trackers named with the tag source and a colon are skipped here because the tags loop below
    // lists them.
    if (!tracker.starts_with(tag_prefix)) add("tracker", tracker);
  }
  for (const auto& tag : session_tags(s)) {
    if (tag != s.title) add("tag", tag);
  }
  std::string title = title_or_untitled(s);
  // With role "dev" and tag "urgent", title "Fix" gives "Fix [role dev, tag urgent]"; with no
  // fields it gives the title alone.
  return parts.empty() ? title : title + " [" + parts + "]";
}

std::string named(const Session& s) {
  // Unlike title_or_untitled, a real title comes back in single quotes.
  return s.title && !s.title->empty() ? "'" + *s.title + "'" : "(untitled)";
}

std::string running_line(const Session& running, const ZonedInstant& began, CivilDate today,
                         Nanos elapsed) {
  return format("Running: {} since {} ({})", describe(running), when_text(began, today),
                     duration_text(elapsed));
}

std::string no_session_line() { return "No session running."; }

std::string today_line(Nanos total) { return "Today: " + duration_text(total); }

std::string started_line(const Session& session, CivilDate today) {
  return format("Started {} at {}", describe(session), when_text(session.start, today));
}

std::string stopped_after_line(const Session& stopped, Nanos length) {
  return format("Stopped {} after {}", describe(stopped), duration_text(length));
}

std::string stopped_at_line(const Session& stopped, CivilDate today, Nanos length) {
  // A session without an end leaves the "at" slot empty.
  std::string at = stopped.end ? when_text(*stopped.end, today) : "";
  return format("Stopped {} at {} after {}", describe(stopped), at, duration_text(length));
}

std::string replaced_line(const Session& replaced) {
  return format("Replaced {}, started in the same minute", describe(replaced));
}

std::string forgotten_warning(CivilDate day, const Session& session) {
  return format(
      "Session {} on {} has been open since {}: close it with quor stop --at \"{} HH:MM\"",
      named(session), day.to_string(), clock_text(session.start), day.to_string());
}

std::string long_running_warning(const Session& running, Nanos elapsed, std::string_view stop_at,
                                 bool later) {
  // With later set, the suggested stop command also carries --later.
  return format("{} has been running for {}; if you forgot to stop, quor stop --at '{}'{}",
                title_or_untitled(running), duration_text(elapsed), stop_at,
                later ? " --later" : "");
}

std::string skipped_plan_warning(std::string_view name, std::string_view reason) {
  return format("{} does not read and was left out: {}", name, reason);
}

std::string unplanned_title_warning(std::string_view title, std::string_view hint) {
  return format("'{}' matches no session hint and names no client; did you mean '{}'?", title,
                hint);
}

namespace {

// 'a', 'b' joined by `separator`.
std::string quoted(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  // Wraps each item in single quotes and puts separator only between items: {"a", "b"} with ", "
  // gives "'a', 'b'".
  for (const auto& item : items) out += (out.empty() ? "" : std::string(separator)) + "'" + item + "'";
  return out;
}

}  // namespace

std::string unknown_value_error(std::string_view kind, std::string_view value,
                                const std::vector<std::string>& close, bool hint) {
  std::string head = format("Unknown {} '{}' in the day's plans.", kind, value);
  // Three cases: without hint only the head; with hint but no close values, advice to use --force;
  // otherwise the close values as suggestions.
  if (!hint) return head;
  if (close.empty()) return head + " Use --force to record it anyway.";
  return head + did_you_mean(close);
}

std::string did_you_mean(const std::vector<std::string>& close) {
  // {"alpha", "beta"} gives " Did you mean 'alpha' or 'beta'?", with a leading space so it can be
  // appended directly; an empty list gives "".
  return close.empty() ? "" : " Did you mean " + quoted(close, " or ") + "?";
}

std::string ambiguous_filter_value_error(std::string_view field, std::string_view value,
                                         const std::vector<std::string>& matches) {
  return format("The {} '{}' in the filter matches several values: {}", field, value,
                quoted(matches, ", "));
}

std::string ambiguous_value_error(std::string_view kind, std::string_view value,
                                  const std::vector<std::string>& offered) {
  return format("The {} '{}' is offered by several plans: {}", kind, value, quoted(offered, ", "));
}

std::string left_open_error(CivilDate day, const Session& session) {
  return format(
      "No session runs today; {} on {} has been open since {}: close it with quor stop --at "
      "\"{} HH:MM\"",
      named(session), day.to_string(), clock_text(session.start), day.to_string());
}

std::string future_start_error(const ZonedInstant& at, const ZonedInstant& now, CivilDate today) {
  return format("Cannot start a session in the future: {} is after now, {}",
                     when_text(at, today), clock_text(now));
}

std::string running_today_error(const Session& running, CivilDate day) {
  return format("{} is running since {}: stop it before starting a session on {}",
                describe(running), clock_text(running.start), day.to_string());
}

std::string nothing_to_continue_error() { return "No session to continue yet"; }

std::string no_title_to_continue_error(std::string_view which) {
  // The title is quoted with python_repr here, not with named's single quotes.
  return format("No session titled {} to continue", python_repr(which));
}

std::string no_such_row_error(CivilDate day, std::string_view number, size_t count) {
  // A count of 0 reads "no sessions"; 3 reads "sessions 1 to 3".
  std::string has = count ? format("sessions 1 to {}", count) : "no sessions";
  return format("{} has no session {}: it has {} (see quor day {})", day.to_string(), number,
                     has, day.to_string());
}

std::string start_change(const Session& started) {
  return format("start {} {} {}", started.start.local_date().to_string(),
                     clock_text(started.start), title_or_untitled(started));
}

std::string continue_change(const Session& continued) {
  return "continue " + title_or_untitled(continued);
}

std::string end_text(const Session& session, CivilDate day) {
  if (!session.end) return "running";
  // An end on a later local day than day is shown as "24:00", the end of that day.
  if (session.end->local_date() > day) return "24:00";
  return clock_text(*session.end);
}

std::string span_text(const Session& session, CivilDate day) {
  // For example "09:00-10:30", or "09:00-running" while the session is open.
  return clock_text(session.start) + "-" + end_text(session, day);
}

std::string changed_line(long long number, CivilDate day, const Session& changed) {
  return format("Changed session {} of {}: {}, {}", number, day.to_string(), describe(changed),
                span_text(changed, day));
}

std::string deleted_line(long long number, CivilDate day, const Session& deleted) {
  return format("Deleted session {} of {}: {}, {}", number, day.to_string(), describe(deleted),
                span_text(deleted, day));
}

std::string split_line(long long number, CivilDate day, const Session& first,
                       const Session& second, const Session& old) {
  return format("Split session {} of {} into {} and {}: {}", number, day.to_string(),
                span_text(first, day), span_text(second, day), describe(old));
}

std::string joined_line(long long number, CivilDate day, const Session& joined) {
  // The joined pair is always session number and the one right after it.
  return format("Joined sessions {} and {} of {}: {}, {}", number, number + 1, day.to_string(),
                describe(joined), span_text(joined, day));
}

std::string join_dropped_values_line(long long number, const Session& following) {
  return format("Session {} was {}; the joined session keeps the values of session {}",
                number + 1, describe(following), number);
}

std::string moved_line(const Session& old, CivilDate day, const Session& first,
                       const Session& last) {
  // The new end is measured against the last part's own start day, so "24:00" appears only when
  // that part itself crosses midnight.
  return format("Moved {} from {} {} to {} {}-{}", describe(old), day.to_string(),
                span_text(old, day), first.start.local_date().to_string(),
                clock_text(first.start), end_text(last, last.start.local_date()));
}

std::string future_end_error(const ZonedInstant& end, const ZonedInstant& now, CivilDate today) {
  return format("Cannot end a session in the future: {} is after now, {}", when_text(end, today),
                clock_text(now));
}

std::string end_not_after_start_error(const ZonedInstant& end, const ZonedInstant& start,
                                      CivilDate today) {
  return format("The end {} is not after the start {}", when_text(end, today),
                when_text(start, today));
}

std::string still_running_error(const Session& running) {
  return format("{} is still running on {}: stop it first", named(running),
                running.start.local_date().to_string());
}

std::string overlap_error(const Session& changed, const Session& other) {
  CivilDate day = other.start.local_date();
  // Each span is measured against its own session's start day.
  return format("{} overlaps {} ({}) on {}; use --allow-overlap to keep both",
                span_text(changed, changed.start.local_date()), named(other),
                span_text(other, day), day.to_string());
}

std::string off_day_error(long long number, CivilDate day) {
  return format(
      "Session {} must stay on {} (it may end at 24:00); to record time on another day use "
      "quor track",
      number, day.to_string());
}

std::string not_inside_error(const ZonedInstant& at, CivilDate today, long long number,
                             CivilDate day, const Session& session) {
  return format("{} is not inside session {} of {} ({})", when_text(at, today), number,
                day.to_string(), span_text(session, day));
}

std::string last_of_day_error(long long number, CivilDate day) {
  return format("Session {} is the last of {}: there is no next session to join it with", number,
                day.to_string());
}

std::string move_running_error(long long number, CivilDate day) {
  return format(
      "Session {} of {} is still running: change its start with quor modify {} {} --start WHEN",
      number, day.to_string(), day.to_string(), number);
}

namespace {

// "{verb} 2026-12-13 09:00 Title", the head of a correction's history entry.
std::string correction_head(std::string_view verb, CivilDate day, const Session& old) {
  return format("{} {} {} {}", verb, day.to_string(), clock_text(old.start),
                title_or_untitled(old));
}

}  // namespace

std::string modify_change(CivilDate day, const Session& old) {
  return correction_head("modify", day, old);
}

std::string delete_change(CivilDate day, const Session& old) {
  return correction_head("delete", day, old);
}

std::string confirm_change(CivilDate day, const Session& kept) {
  return correction_head("confirm", day, kept);
}

std::string split_change(CivilDate day, const Session& old, const ZonedInstant& at) {
  // Adds " at HH:MM" for the split point to the common head.
  return correction_head("split", day, old) + " at " + clock_text(at);
}

std::string join_change(CivilDate day, const Session& old, const Session& following) {
  return correction_head("join", day, old) + " with " + clock_text(following.start);
}

std::string move_change(CivilDate day, const Session& old, const Session& first) {
  return correction_head("move", day, old) + " to " + first.start.local_date().to_string() +
         " " + clock_text(first.start);
}

std::string bad_setting_warning(std::string_view key, std::string_view shown, double fallback) {
  char hours[32];
  // %g drops trailing zeros: 8.0 prints "8" and 7.5 prints "7.5".
  std::snprintf(hours, sizeof hours, "%g", fallback);
  return format("config.toml: {} = {} is not a positive number of hours; using {}", key, shown,
                hours);
}

std::string recorded_line(const Session& session, CivilDate day) {
  // A missing end, or an end before the start, gives a length of zero rather than a negative span.
  Nanos length = session.end ? std::max(*session.end - session.start, Nanos(0)) : Nanos(0);
  return format("Recorded {} on {}, {}-{} ({})", describe(session), day.to_string(),
                clock_text(session.start), end_text(session, day), duration_text(length));
}

std::string adjusted_line(CivilDate day, const Session& old, const std::vector<Session>& kept) {
  auto span = [&day](const Session& s) {
    return format("{}-{}", clock_text(s.start), end_text(s, day));
  };
  // No kept parts reads as removed, one as trimmed, and two or more as split; only the first two
  // kept parts are shown.
  if (kept.empty()) return format("Removed {} of {}: inside it", timed_name(old), day.to_string());
  if (kept.size() == 1) {
    return format("Trimmed {} of {} to {}", timed_name(old), day.to_string(), span(kept[0]));
  }
  return format("Split {} of {} into {} and {}", timed_name(old), day.to_string(), span(kept[0]),
                span(kept[1]));
}

std::string cancelled_line(const Session& running, CivilDate day, CivilDate today) {
  // The day is named only when it is not today.
  std::string where = day == today ? "" : " on " + day.to_string();
  return format("Cancelled {}{}, running since {}", describe(running), where,
                clock_text(running.start));
}

std::string began_earlier_line(CivilDate first_day, const Session& first) {
  return format(
      "It began on {} at {}; the days before today keep their part (correct them with quor "
      "modify)",
      first_day.to_string(), clock_text(first.start));
}

std::string stop_before_start_error(const ZonedInstant& at, const Session& session,
                                    CivilDate today) {
  return format("Cannot stop at {}: {} started at {}", when_text(at, today), describe(session),
                when_text(session.start, today));
}

std::string nothing_open_on_error(CivilDate day) {
  return "No session is open on " + day.to_string();
}

std::string nothing_to_stop_error() { return "No active session to stop"; }

std::string nothing_to_cancel_error() { return "No active session to cancel"; }

std::string track_change(const Session& first, const Session& last) {
  // The span runs from the first part's start to the last part's end, with the end measured on the
  // last part's own start day.
  return format("track {} {}-{} {}", first.start.local_date().to_string(),
                clock_text(first.start), end_text(last, last.start.local_date()),
                title_or_untitled(first));
}

std::string stop_at_change(const Session& stopped, CivilDate today) {
  // As in stopped_at_line, an open session leaves the time after "at" empty.
  std::string at = stopped.end ? when_text(*stopped.end, today) : "";
  return format("stop {} {} {} at {}", stopped.start.local_date().to_string(),
                clock_text(stopped.start), title_or_untitled(stopped), at);
}

std::string cancel_change(CivilDate day, const Session& running) {
  return format("cancel {} {} {}", day.to_string(), clock_text(running.start),
                title_or_untitled(running));
}

}  // namespace quor::front
