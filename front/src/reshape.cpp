// `quor split`, `join` and `move`: a recorded session cut in two, joined with
// the next, or moved whole to another time, each checked as modify checks a
// change.
#include <algorithm>

#include "running.hpp"
#include "retry.hpp"
#include "timeline.hpp"
#include "quor/front/corrections.hpp"
#include "quor/front/texts.hpp"
#include "quor/utils/time_text.hpp"

namespace quor::front {

namespace {

// The notes of two sessions, one after the other, each once.
std::optional<std::string> joined_notes(const Session& a, const Session& b) {
  std::vector<std::string> notes;
  for (const auto& note : {a.note, b.note}) {
    if (note && !note->empty() && std::find(notes.begin(), notes.end(), *note) == notes.end()) {
      notes.push_back(*note);
    }
  }
  if (notes.empty()) return std::nullopt;
  std::string out = notes.front();
  for (size_t i = 1; i < notes.size(); ++i) out += "; " + notes[i];
  return out;
}

// One day a moved session touches: the day's log, the sessions it keeps
// there and the moved session's part on it.
struct Placed {
  Log log;
  std::vector<Session> kept;
  Session piece;
};

// `old` (closed) moved to `to` with its length, one part per day it then
// touches; a part on another day has its values checked against that day's
// plans. Else the result that stops the move.
std::variant<std::vector<Placed>, FrontResult> placed(const Workspace& ws, const Target& target,
                                                      long long number, const ZonedInstant& to,
                                                      bool force) {
  const Session& old = target.session;
  ZonedInstant end = to + (*old.end - old.start);
  std::vector<Placed> days;
  for (const auto& [a, b] : split_at_midnight(to, end)) {
    CivilDate day = a.local_date();
    StartValues values = values_of(old);
    if (day == target.log.date()) {
      days.push_back(
          {target.log, rows_without(target.rows, number), make_session(a, b, values, old)});
      continue;
    }
    auto log = ws.log_manager()->get_log(day);
    if (!log) return failed(FrontResult{}, log.error());
    auto checked = check_day_values(ws, day, values, force);
    if (!checked) return failed(FrontResult{}, checked.error());
    if (checked->kind == Checked::refused) {
      return refused(checked->message, ErrorCode::invalid_input);
    }
    std::vector<Session> kept = log->timeline();
    days.push_back({std::move(*log), std::move(kept), make_session(a, b, values, old)});
  }
  return days;
}

// Writes every day of a move in one write, the moved session's own day last
// with the part that stays there, if any: a failure before the files are
// replaced leaves every day as it was, one between them leaves the session
// twice, never nowhere.
Status write_moved(const Workspace& ws, const Target& target, long long number,
                   const std::vector<Placed>& days) {
  std::vector<Log> logs;
  std::vector<Session> here = rows_without(target.rows, number);
  for (const Placed& p : days) {
    if (p.log.date() == target.log.date()) {
      here.push_back(p.piece);
      continue;
    }
    std::vector<Session> sessions = p.kept;
    sessions.push_back(p.piece);
    logs.push_back(p.log.with_timeline(std::move(sessions)));
  }
  logs.push_back(target.log.with_timeline(std::move(here)));
  return write_days(ws, logs);
}

}  // namespace

static FrontResult split_once(const Workspace& ws, const ZonedInstant& now, CivilDate day,
                              const RowNumber& row, const ZonedInstant& at) {
  auto target = find_row(ws, day, row);
  const long long number = row.value;
  if (!target) return failed(FrontResult{}, target.error());
  const Session& old = target->session;
  if (!(old.start < at && at < old.end.value_or(now))) {
    return refused(not_inside_error(at, now.local_date(), number, day, old),
                   ErrorCode::invalid_input);
  }
  StartValues values = values_of(old);
  Session first = make_session(old.start, at, values, old);
  Session second = make_session(at, old.end, values, old);
  std::vector<Session> kept = rows_without(target->rows, number);
  // The two parts cover what the session covered: an overlap it had is kept.
  if (auto why = timeline_refusal(kept, {first, second}, now, true))
    return failed(FrontResult{}, *why);
  kept.push_back(first);
  kept.push_back(second);
  if (auto written = write_day(ws, target->log, std::move(kept)); !written) {
    return failed(FrontResult{}, written.error());
  }
  FrontResult result;
  result.changes.push_back(split_change(day, old, at));
  result.out.push_back({split_line(number, day, first, second, old), "green"});
  return result;
}

static FrontResult join_once(const Workspace& ws, const ZonedInstant& now, CivilDate day,
                             const RowNumber& row, bool allow_overlap) {
  auto target = find_row(ws, day, row);
  const long long number = row.value;
  if (!target) return failed(FrontResult{}, target.error());
  const Session& old = target->session;
  if (static_cast<size_t>(number) >= target->rows.size()) {
    return refused(last_of_day_error(number, day));
  }
  const Session& following = target->rows[number];
  StartValues values = values_of(old);
  values.note = joined_notes(old, following);
  // Of two sessions that overlapped, the later end; either still running,
  // the joined one runs.
  std::optional<ZonedInstant> end;
  if (old.end && following.end) end = *following.end > *old.end ? *following.end : *old.end;
  Session joined = make_session(old.start, end, values, old);
  std::vector<Session> kept;
  for (size_t i = 0; i < target->rows.size(); ++i) {
    if (static_cast<long long>(i) + 1 != number && static_cast<long long>(i) != number) {
      kept.push_back(target->rows[i]);
    }
  }
  if (auto why = timeline_refusal(kept, {joined}, now, allow_overlap))
    return failed(FrontResult{}, *why);
  kept.push_back(joined);
  if (auto written = write_day(ws, target->log, std::move(kept)); !written) {
    return failed(FrontResult{}, written.error());
  }
  FrontResult result;
  result.changes.push_back(join_change(day, old, following));
  result.out.push_back({joined_line(number, day, joined), "green"});
  if (!same_fields(old, following)) {
    result.out.push_back({join_dropped_values_line(number, following), ""});
  }
  return result;
}

static FrontResult move_once(const Workspace& ws, const ZonedInstant& now, CivilDate day,
                             const RowNumber& row, const ZonedInstant& to, bool force,
                             bool allow_overlap) {
  auto target = find_row(ws, day, row);
  const long long number = row.value;
  if (!target) return failed(FrontResult{}, target.error());
  const Session& old = target->session;
  if (!old.end) return refused(move_running_error(number, day));
  auto found = placed(ws, *target, number, to, force);
  if (auto* stop = std::get_if<FrontResult>(&found)) return std::move(*stop);
  const auto& days = std::get<std::vector<Placed>>(found);
  for (const Placed& p : days) {
    if (auto why = timeline_refusal(p.kept, {p.piece}, now, allow_overlap))
      return failed(FrontResult{}, *why);
  }
  if (auto written = write_moved(ws, *target, number, days); !written) {
    return failed(FrontResult{}, written.error());
  }
  const Session& first = days.front().piece;
  FrontResult result;
  result.changes.push_back(move_change(day, old, first));
  result.out.push_back({moved_line(old, day, first, days.back().piece), "green"});
  return result;
}

FrontResult split(const Workspace& ws, const ZonedInstant& now, CivilDate day, const RowNumber& row,
                  const ZonedInstant& at) {
  return retried(ws, [&] { return split_once(ws, now, day, row, at); });
}

FrontResult join(const Workspace& ws, const ZonedInstant& now, CivilDate day, const RowNumber& row,
                 bool allow_overlap) {
  return retried(ws, [&] { return join_once(ws, now, day, row, allow_overlap); });
}

FrontResult move(const Workspace& ws, const ZonedInstant& now, CivilDate day, const RowNumber& row,
                 const ZonedInstant& to, bool force, bool allow_overlap) {
  return retried(ws, [&] { return move_once(ws, now, day, row, to, force, allow_overlap); });
}

}  // namespace quor::front
