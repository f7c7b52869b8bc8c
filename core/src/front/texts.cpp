/*
 * Builds the lines, warnings, errors and change texts the front commands print. Durations read as
 * H:MM, and clock times as HH:MM in the instant's own zone. Dates are shown relative to `today`: a
 * bare clock, "yesterday" plus the clock, or the date plus the clock. A session is described by
 * its title, or (untitled) when the title is absent or empty, followed by its non-empty role,
 * subject, mode, impact and trackers in brackets.
 */
#include "quor/front/texts.hpp"

#include <cstdio>

#include "quor/utils/strings.hpp"

namespace quor::front {

namespace {

std::string title_or_untitled(const Session& s) {
  return s.title && !s.title->empty() ? *s.title : "(untitled)";
}

// A text as Python's repr() writes it, for the printable ASCII texts the
// fronts pass (others are handed over before a message is made).
std::string python_repr(std::string_view text) {
  // Single quotes unless the text holds a single quote and no double quote: it's becomes "it's",
  // while a'b"c stays single-quoted as 'a\'b"c'.
  bool single = text.find('\'') != std::string_view::npos;
  bool double_ = text.find('"') != std::string_view::npos;
  char quote = single && !double_ ? '"' : '\'';
  std::string out(1, quote);
  for (unsigned char c : text) {
    // Only the backslash and the chosen quote are escaped; the other quote mark is copied as it
    // is.
    if (c == '\\' || c == static_cast<unsigned char>(quote)) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      // Other control bytes become \xNN, so 0x01 gives \x01; five bytes hold the four characters
      // and the terminator.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + quote;
}

}  // namespace

std::string duration_text(Nanos elapsed) {
  auto count = elapsed.count();
  const char* sign = count < 0 ? "-" : "";
  auto magnitude = count < 0 ? -(count + 1) + 1 : count;  // no overflow at the minimum
  // Whole minutes, cut toward zero, and hours do not wrap at a day: 25 h 30 min 59 s gives 25:30,
  // and -90 s gives -0:01.
  auto minutes = static_cast<long long>(magnitude / 60'000'000'000LL);
  char text[32];
  std::snprintf(text, sizeof text, "%s%lld:%02lld", sign, minutes / 60, minutes % 60);
  return text;
}

std::string clock_text(const ZonedInstant& at) {
  // Seconds are dropped, not rounded; the minutes since local midnight are then split, so 545
  // gives 09:05.
  auto local = date::floor<std::chrono::minutes>(at.local_time());
  auto in_day = local - date::floor<date::days>(local);
  auto minutes = in_day.count();
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(minutes / 60),
                static_cast<int>(minutes % 60));
  return text;
}

// Days after today also fall through to the full date.
std::string when_text(const ZonedInstant& at, CivilDate today) {
  CivilDate day = at.local_date();
  if (day == today) return clock_text(at);
  if (day == today.add_days(-1)) return "yesterday " + clock_text(at);
  return day.to_string() + " " + clock_text(at);
}

std::string describe(const Session& s) {
  std::string parts;
  // Absent and empty fields are skipped, and ", " goes only between parts: title T with role r and
  // one tracker k gives T [role r, tracker k].
  auto add = [&parts](std::string_view field, const std::optional<std::string>& value) {
    if (!value || value->empty()) return;
    parts += parts.empty() ? "" : ", ";
    parts += std::string(field) + " " + *value;
  };
  add("role", s.role);
  add("subject", s.subject);
  add("mode", s.mode);
  add("impact", s.impact);
  for (const auto& tracker : s.trackers) add("tracker", tracker);
  std::string title = title_or_untitled(s);
  return parts.empty() ? title : title + " [" + parts + "]";
}

std::string named(const Session& s) {
  // Unlike python_repr, the title is wrapped in plain single quotes with nothing escaped;
  // (untitled) stays bare.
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
  std::string at = stopped.end ? when_text(*stopped.end, today) : "";
  return format("Stopped {} at {} after {}", describe(stopped), at, duration_text(length));
}

std::string replaced_line(const Session& replaced) {
  return format("Replaced {}, started in the same minute", describe(replaced));
}

std::string forgotten_warning(CivilDate day, const Session& session) {
  // The day appears twice so that the suggested stop --at text names that day and not today.
  return format(
      "Session {} on {} has been open since {}: close it with quor stop --at \"{} HH:MM\"",
      named(session), day.to_string(), clock_text(session.start), day.to_string());
}

std::string long_running_warning(const Session& running, Nanos elapsed, std::string_view stop_at) {
  // Uses the bare title rather than describe(), and puts the stop_at text in single quotes.
  return format("{} has been running for {}; if you forgot to stop, quor stop --at '{}'",
                     title_or_untitled(running), duration_text(elapsed), stop_at);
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
  // The separator goes before every item but the first: {x, y} with " or " gives 'x' or 'y'. Items
  // are not escaped.
  for (const auto& item : items) out += (out.empty() ? "" : std::string(separator)) + "'" + item + "'";
  return out;
}

}  // namespace

std::string unknown_value_error(std::string_view kind, std::string_view value,
                                const std::vector<std::string>& close) {
  std::string head = format("Unknown {} '{}' in the day's plans.", kind, value);
  // With no close values the only way on is --force; otherwise the close values are offered
  // instead.
  if (close.empty()) return head + " Use --force to record it anyway.";
  return head + " Did you mean " + quoted(close, " or ") + "?";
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
  // `which` is quoted by python_repr, not named(), so quotes inside it are escaped.
  return format("No session titled {} to continue", python_repr(which));
}

std::string no_such_row_error(CivilDate day, int number, size_t count) {
  // A day with 3 sessions asked for number 5 reads "D has no session 5: it has sessions 1 to 3
  // (see quor day D)"; a day with none says "no sessions".
  std::string has = count ? format("sessions 1 to {}", count) : "no sessions";
  return format("{} has no session {}: it has {} (see quor day {})", day.to_string(), number,
                     has, day.to_string());
}

std::string start_change(const Session& started) {
  // The date and the clock both come from the start's own zone, and an empty title shows as
  // (untitled).
  return format("start {} {} {}", started.start.local_date().to_string(),
                     clock_text(started.start), title_or_untitled(started));
}

std::string continue_change(const Session& continued) {
  // Only the continued session's title, or (untitled), appears.
  return "continue " + title_or_untitled(continued);
}

}  // namespace quor::front
