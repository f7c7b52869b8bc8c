/*
 * Follows sessions across midnight and finds sessions left open. A piece is carried over when it
 * starts at a day's midnight with the same fields as the last row of the day before, and that row
 * ended at midnight or one minute earlier. carried_before walks back through such pieces and
 * carried_on walks forward. forgotten lists open rows of unclosed logs from the lookback window up
 * to yesterday. day_total sums session lengths.
 */
#include "running.hpp"

#include <algorithm>

#include "common.hpp"
#include "timeline.hpp"
#include "quor/front/texts.hpp"
#include "quor/utils/time_text.hpp"

namespace quor::front {

namespace {

// How far back sessions left open are looked for.
constexpr int kForgottenLookbackDays = 92;

// The piece of the same session on the day before `day`, if it was carried over.
Result<std::optional<Piece>> carried_from(const Workspace& ws, CivilDate day,
                                          const Session& session) {
  auto first = midnight(day, ws.zone());
  // Only a session starting exactly at this day's midnight can be a carried piece; an unknown
  // midnight means no carry.
  if (!first || session.start != *first) return std::nullopt;
  CivilDate before = day.add_days(-1);
  const LogManager& logs = *ws.log_manager();
  // A missing log for the day before means no carry, not an error.
  if (!logs.log_exists(before)) return std::nullopt;
  auto log = logs.get_log(before);
  if (!log) return std::unexpected(log.error());
  auto sessions = rows(*log);
  if (sessions.empty()) return std::nullopt;
  const Session& last = sessions.back();
  if (!last.end || !same_fields(last, session)) return std::nullopt;
  Nanos gap = *first - *last.end;
  // A last row ending at 23:59 or 00:00 carries; one ending at 23:58 does not.
  if (gap != Nanos(0) && gap != std::chrono::minutes(1)) return std::nullopt;
  return Piece{before, last};
}

// A session ending before it starts counts as zero.
Nanos at_least_zero(Nanos n) { return std::max(n, Nanos(0)); }

}  // namespace

bool same_fields(const Session& a, const Session& b) {
  // The note is not compared, so pieces with different notes still match.
  return a.title == b.title && a.role == b.role && a.impact == b.impact && a.mode == b.mode &&
         a.subject == b.subject && a.trackers == b.trackers;
}

Result<std::vector<Piece>> carried_before(const Workspace& ws, const Piece& piece) {
  std::vector<Piece> found{piece};
  while (true) {
    auto earlier = carried_from(ws, found.front().day, found.front().session);
    if (!earlier) return std::unexpected(earlier.error());
    if (!*earlier) break;
    found.insert(found.begin(), std::move(**earlier));
  }
  // Drops the given piece, leaving only the earlier ones, oldest first.
  found.pop_back();
  return found;
}

Result<std::vector<Piece>> carried_on(const Workspace& ws, CivilDate today, CivilDate day,
                                      Session session) {
  std::vector<Piece> found;
  const LogManager& logs = *ws.log_manager();
  // Stops before today, and at the first day whose first row does not continue the session exactly
  // at midnight with the same fields.
  while (session.end && day < today) {
    CivilDate after = day.add_days(1);
    auto first_instant = midnight(after, ws.zone());
    if (!first_instant || *session.end != *first_instant || !logs.log_exists(after)) break;
    auto log = logs.get_log(after);
    if (!log) return std::unexpected(log.error());
    auto sessions = rows(*log);
    if (sessions.empty() || sessions.front().start != *session.end ||
        !same_fields(sessions.front(), session)) {
      break;
    }
    day = after;
    session = sessions.front();
    found.push_back({day, session});
  }
  return found;
}

Result<std::vector<Piece>> chain(const Workspace& ws, const Log& log) {
  const Session* running = log.active_session();
  if (running == nullptr) return std::vector<Piece>{};
  Piece last{log.date(), *running};
  auto found = carried_before(ws, last);
  // On success, gives the earlier pieces with the running one last; an error passes through
  // unchanged.
  if (found) found->push_back(std::move(last));
  return found;
}

Result<std::vector<Piece>> forgotten(const Workspace& ws, CivilDate today) {
  CivilDate yesterday = today.add_days(-1);
  auto open_logs = ws.log_manager()->get_unclosed_logs(
      today.add_days(-kForgottenLookbackDays), yesterday);
  if (!open_logs) return std::unexpected(open_logs.error());
  return forgotten_in(ws, *open_logs, today);
}

Result<std::vector<Piece>> forgotten_in(const Workspace& ws, std::span<const Log> logs,
                                        CivilDate today) {
  CivilDate yesterday = today.add_days(-1);
  std::optional<CivilDate> runs_on;
  // Without a log for today, yesterday's last open row may be the session still running, so it is
  // spared.
  if (!ws.log_manager()->log_exists(today)) runs_on = yesterday;
  std::vector<Piece> found;
  for (const Log& log : logs) {
    // Today and later days, and closed logs, hold no forgotten sessions.
    if (log.date() >= today || log.is_closed()) continue;
    auto sessions = rows(log);
    for (size_t i = 0; i < sessions.size(); ++i) {
      bool running_on = runs_on && log.date() == *runs_on && i + 1 == sessions.size();
      if (!sessions[i].end && !running_on) found.push_back({log.date(), sessions[i]});
    }
  }
  return found;
}

Result<std::vector<std::string>> forgotten_warnings(const Workspace& ws, CivilDate today) {
  auto found = forgotten(ws, today);
  if (!found) return std::unexpected(found.error());
  std::vector<std::string> lines;
  for (const Piece& p : *found) lines.push_back(forgotten_warning(p.day, p.session));
  return lines;
}

Nanos day_total(const Log& log, const std::optional<ZonedInstant>& now) {
  Nanos total{0};
  for (const Session& s : log.timeline()) {
    // Open sessions count up to `now` only when `now` is given; otherwise they add nothing.
    if (s.end) {
      total += at_least_zero(*s.end - s.start);
    } else if (now) {
      total += at_least_zero(*now - s.start);
    }
  }
  return total;
}

}  // namespace quor::front
