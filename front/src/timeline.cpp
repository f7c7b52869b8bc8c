/*
 * Holds the checks and plumbing shared by every change to a day's sessions. timeline_refusal
 * checks the added sessions' bounds against `now`, then joins them after the kept ones to refuse
 * several running sessions and, unless overlap is allowed, any overlap involving an added session.
 * find_row, rows_without, values_of and make_session let a correction pick a numbered row, drop it
 * and rebuild it, and write_day and write_days fetch each day's trackers before handing the logs
 * to the log manager.
 */
#include "timeline.hpp"

#include "running.hpp"
#include "quor/front/timeline_rules.hpp"
#include "quor/front/texts.hpp"

namespace quor::front {

namespace {

// Why `s` alone may not be recorded at `now`, or nullopt.
std::optional<std::string> bounds_refusal(const Session& s, const ZonedInstant& now,
                                          CivilDate today) {
  // Checked in this order, so a future start is reported even when the end is also wrong; an open
  // session needs only this check.
  if (s.start > now) return future_start_error(s.start, now, today);
  if (!s.end) return std::nullopt;
  // An end equal to the start is refused too, so no zero-length session is recorded.
  if (*s.end <= s.start) return end_not_after_start_error(*s.end, s.start, today);
  if (*s.end > now) return future_end_error(*s.end, now, today);
  return std::nullopt;
}

Error conflict(std::string message) { return Error(ErrorCode::conflict, std::move(message)); }

}  // namespace

// Only the added sessions are bounds-checked; kept ones are taken as they are, and the first
// problem found is returned.
std::optional<Error> timeline_refusal(const std::vector<Session>& kept,
                                      const std::vector<Session>& added, const ZonedInstant& now,
                                      bool allow_overlap) {
  CivilDate today = now.local_date();
  for (const Session& s : added) {
    if (auto why = bounds_refusal(s, now, today)) {
      return Error(ErrorCode::invalid_input, std::move(*why));
    }
  }
  // Kept first, then added: indices from kept.size() on are the added sessions, which the overlap
  // loop below relies on.
  std::vector<Session> all = kept;
  all.insert(all.end(), added.begin(), added.end());
  // A running session before another start is an overlap, which
  // --allow-overlap keeps; two running never are.
  if (auto rule = running_rule(all); rule.several()) {
    return conflict(still_running_error(all[rule.running.front()]));
  }
  if (allow_overlap) return std::nullopt;
  // Each added session is compared with every other, kept or added, an open one reaching to `now`;
  // pairs of two kept sessions are never looked at.
  for (size_t i = kept.size(); i < all.size(); ++i) {
    for (size_t j = 0; j < all.size(); ++j) {
      if (j != i && sessions_overlap(all[i], all[j], now)) {
        return conflict(overlap_error(all[i], all[j]));
      }
    }
  }
  return std::nullopt;
}

Session make_session(const ZonedInstant& start, const std::optional<ZonedInstant>& end,
                     const StartValues& values, const Session& like) {
  Session s;
  s.title = values.title;
  s.role = values.role;
  s.impact = values.impact;
  s.mode = values.mode;
  s.subject = values.subject;
  s.trackers = values.trackers;
  s.start = start;
  s.end = end;
  s.note = values.note;
  // An empty reflection without a score is no reflection.
  if (like.reflection_score || (like.reflection && !like.reflection->empty())) {
    s.reflection_score = like.reflection_score;
    s.reflection = like.reflection;
  }
  return s;
}

StartValues values_of(const Session& s) {
  return StartValues{s.title, s.role, s.subject, s.mode, s.impact, s.trackers, s.note};
}

Result<Target> find_row(const Workspace& ws, CivilDate day, const RowNumber& row) {
  auto log = ws.log_manager()->get_log(day);
  if (!log) return std::unexpected(log.error());
  std::vector<Session> sessions = rows(*log);
  // Rows count from 1, and values below 1 are caught before the cast; with 3 rows, row 4 gives
  // not_found naming the count 3.
  if (row.value < 1 || static_cast<unsigned long long>(row.value) > sessions.size()) {
    return std::unexpected(
        Error(ErrorCode::not_found, no_such_row_error(day, row.digits, sessions.size())));
  }
  Session session = sessions[row.value - 1];
  return Target{std::move(*log), std::move(sessions), std::move(session)};
}

std::vector<Session> rows_without(const std::vector<Session>& rows, long long number) {
  std::vector<Session> kept;
  for (size_t i = 0; i < rows.size(); ++i) {
    // A number outside 1..size matches no row, so every row is kept.
    if (static_cast<long long>(i) + 1 != number) kept.push_back(rows[i]);
  }
  return kept;
}

FrontResult refused(std::string message, ErrorCode code) {
  return failed(FrontResult{}, Error(code, std::move(message)));
}

void add_forgotten_warnings(const Workspace& ws, CivilDate today, FrontResult& result) {
  auto lines = forgotten_warnings(ws, today);
  if (!lines) {
    result.failure = failure_of(lines.error());
    return;
  }
  result.err.insert(result.err.end(), lines->begin(), lines->end());
}

Status write_day(const Workspace& ws, const Log& log, std::vector<Session> sessions) {
  return write_days(ws, {log.with_timeline(std::move(sessions))});
}

Status write_days(const Workspace& ws, const std::vector<Log>& days) {
  std::vector<TrackerMap> trackers;
  for (const Log& log : days) {
    // Every day's trackers are fetched before anything is written, so a failed lookup leaves all
    // files untouched.
    auto map = ws.plan_manager()->get_trackers(log.date());
    if (!map) return std::unexpected(map.error());
    trackers.push_back(std::move(*map));
  }
  if (days.size() == 1) return ws.log_manager()->write_log(days.front(), trackers.front());
  return ws.log_manager()->write_logs(days, trackers);
}

Result<CheckOutcome> check_day_values(const Workspace& ws, CivilDate day, StartValues& values,
                                      bool force) {
  // Title and trackers are not in this list, so only these four fields are cleared when given as
  // empty text.
  for (auto* field : {&values.role, &values.subject, &values.mode, &values.impact}) {
    if (*field && (*field)->empty()) field->reset();
  }
  auto data = ws.plan_manager()->get_start_data(day);
  if (!data) return std::unexpected(data.error());
  std::vector<std::string> roles;
  for (const auto& role : ws.config().role) roles.push_back(role.name);
  return check_values(values, *data, roles, force);
}

std::optional<ZonedInstant> midnight(CivilDate day, const TimeZone* zone) {
  // The end of the previous day, as end_of_day gives it, is where `day` begins.
  return end_of_day(day.add_days(-1), zone);
}

std::vector<std::pair<ZonedInstant, ZonedInstant>> split_at_midnight(ZonedInstant start,
                                                                     const ZonedInstant& end) {
  std::vector<std::pair<ZonedInstant, ZonedInstant>> pieces;
  // From 22:00 to 02:00 the next day gives [22:00, midnight) and [midnight, 02:00); an end exactly
  // at a cut adds no empty piece, and a day whose end cannot be found keeps the rest in one piece.
  while (true) {
    auto cut = end_of_day(start.local_date(), start.zone());
    if (!cut || end <= *cut) break;
    pieces.emplace_back(start, *cut);
    start = *cut;
  }
  pieces.emplace_back(start, end);
  return pieces;
}

bool same_session(const Session& a, const Session& b) {
  return a.start == b.start && a.end == b.end && same_fields(a, b);
}

std::vector<Session> without(const Log& log, const Session& session) {
  std::vector<Session> kept;
  for (const Session& s : log.timeline()) {
    // Every matching entry is dropped, so duplicates of `session` all go.
    if (!same_session(s, session)) kept.push_back(s);
  }
  return kept;
}

}  // namespace quor::front
