// `quor status` in its three forms: lines for a person, one JSON object for
// a script or a status bar, or only the exit status (-q) for a prompt.
#include <chrono>

#include "common.hpp"
#include "json_text.hpp"
#include "running.hpp"
#include "quor/front/commands.hpp"
#include "quor/front/texts.hpp"
#include "quor/utils/time_text.hpp"

namespace quor::front {

namespace {

// What status reads: today's log, its running session across the days it
// was carried over, and today's total counted up to now.
struct Today {
  CivilDate date;
  std::vector<Piece> pieces;
  Nanos total{0};
  LongRunning too_long;
};

// The day's total counts up to now only when a session runs; with nothing running, counted_to
// stays empty and day_total leaves running sessions out.
Result<Today> read_today(const Workspace& ws, const ZonedInstant& now) {
  Today today{now.local_date(), {}, Nanos(0), {}};
  auto log = ws.log_manager()->get_log(today.date);
  if (!log) return std::unexpected(log.error());
  auto pieces = chain(ws, *log);
  if (!pieces) return std::unexpected(pieces.error());
  today.pieces = std::move(*pieces);
  today.too_long = long_running(ws, today.pieces, now);
  std::optional<ZonedInstant> counted_to;
  if (!today.pieces.empty()) counted_to = now;
  today.total = day_total(*log, counted_to);
  return today;
}

// duration_cast truncates toward zero: 90.9 seconds gives "90".
std::string whole_seconds(Nanos n) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(n).count());
}

// The fields come from the last piece, today's part, while start and elapsed come from the first
// piece, so a session carried over from yesterday at 22:00 reports that start and its elapsed time
// counted from it.
std::string running_json(const Today& today, const ZonedInstant& now) {
  if (today.pieces.empty()) return "null";
  const Session& s = today.pieces.back().session;
  const ZonedInstant& began = today.pieces.front().session.start;
  return json_object({{"title", json_optional(s.title)},
                      {"role", json_optional(s.role)},
                      {"subject", json_optional(s.subject)},
                      {"mode", json_optional(s.mode)},
                      {"impact", json_optional(s.impact)},
                      {"trackers", json_strings(s.trackers)},
                      {"note", json_optional(s.note)},
                      {"start", json_string(format_rfc3339(began))},
                      {"elapsed_seconds", whole_seconds(now - began)}});
}

void add_text_lines(const Today& today, const ZonedInstant& now, FrontResult& result) {
  if (today.pieces.empty()) {
    result.out.push_back({no_session_line(), "dim"});
  } else {
    // As in the JSON form, the running line measures from where the session first began, days
    // before when it was carried.
    const ZonedInstant& began = today.pieces.front().session.start;
    result.out.push_back({running_line(today.pieces.back().session, began, today.date,
                                       now - began),
                          "bold green"});
  }
  // Today's total is shown whether or not a session runs.
  result.out.push_back({today_line(today.total), ""});
}

}  // namespace

FrontResult status(const Workspace& ws, const ZonedInstant& now, StatusForm form) {
  FrontResult result;
  auto today = read_today(ws, now);
  if (!today) return failed(std::move(result), today.error());
  if (form == StatusForm::kQuiet) {
    // Quiet form: exit status 1 when nothing runs and 0 when a session does, with no lines and no
    // warnings.
    result.exit_status = today->pieces.empty() ? 1 : 0;
    return result;
  }
  if (form == StatusForm::kJson) {
    result.out.push_back({json_object({{"running", running_json(*today, now)},
                                       {"date", json_string(today->date.to_string())},
                                       {"today_seconds", whole_seconds(today->total)}}),
                          ""});
  } else {
    add_text_lines(*today, now, result);
  }
  auto forgotten_lines = forgotten_warnings(ws, today->date);
  if (!forgotten_lines) return failed(std::move(result), forgotten_lines.error());
  // Forgotten sessions' warnings come first; the long-running warnings are appended after them.
  result.err = std::move(*forgotten_lines);
  today->too_long.add_to(result.err);
  return result;
}

}  // namespace quor::front
