// `quor stop --at WHEN`: ends a session at a time the front read, on the day
// of that time (a session left open there, or one carried past its
// midnight) or today's running one, dropping its parts after that time.
#include "common.hpp"
#include "running.hpp"
#include "retry.hpp"
#include "timeline.hpp"
#include "quor/front/recording.hpp"
#include "quor/front/texts.hpp"
#include "quor/front/unconfirmed.hpp"

namespace quor::front {

namespace {

// The session a stop ended, its whole length and the days' new logs, to be
// written in one write (a day that cannot be written leaves all as they were),
// the stopped session's own day last; or the failure that ended it.
struct Stopped {
  Session session;
  Nanos length{0};
  std::vector<Log> days;
};
using Outcome = Result<std::optional<Stopped>>;

// `session` of `log` ended at `when` after the checks of every change, added
// to `days` (the later days' logs without its parts there).
Outcome closed(const Log& log, const Session& session, const ZonedInstant& when,
               const ZonedInstant& now, bool allow_overlap, Nanos length,
               std::vector<Log> days = {}) {
  // A new end settles a session the next start closed: the mark goes.
  StartValues values = values_of(session);
  values.note = unmarked_note(values.note);
  Session ended = make_session(session.start, when, values, session);
  if (auto why = timeline_refusal(without(log, session), {ended}, now, allow_overlap)) {
    return std::unexpected(*why);
  }
  std::vector<Session> sessions;
  for (const Session& s : log.timeline()) sessions.push_back(same_session(s, session) ? ended : s);
  days.push_back(log.with_timeline(std::move(sessions)));
  return Stopped{std::move(ended), length, std::move(days)};
}

// Ends at `when` a session of `log`'s day that ran on past midnight and was
// ended on a later day, dropping its parts there; nullopt when none spans `when`.
Outcome cut_carried(const Workspace& ws, CivilDate today, const Log& log, const ZonedInstant& when,
                    const ZonedInstant& now, bool allow_overlap) {
  for (const Session& s : log.timeline()) {
    if (!s.end || !(s.start < when && when < *s.end)) continue;
    auto pieces = carried_on(ws, today, log.date(), s);
    if (!pieces) return std::unexpected(pieces.error());
    if (pieces->empty()) return std::nullopt;
    std::vector<Log> days;
    for (auto piece = pieces->rbegin(); piece != pieces->rend(); ++piece) {
      auto later = ws.log_manager()->get_log(piece->day);
      if (!later) return std::unexpected(later.error());
      days.push_back(later->with_timeline(without(*later, piece->session)));
    }
    return closed(log, s, when, now, allow_overlap, when - s.start, std::move(days));
  }
  return std::nullopt;
}

// A session of an earlier day that `when` ends: one left open, or one cut.
Outcome on_earlier_day(const Workspace& ws, CivilDate today, CivilDate day,
                       const ZonedInstant& when, const ZonedInstant& now, bool allow_overlap) {
  if (day >= today || !ws.log_manager()->log_exists(day)) return std::nullopt;
  auto log = ws.log_manager()->get_log(day);
  if (!log) return std::unexpected(log.error());
  for (const Session& s : log->timeline()) {
    if (!s.end && s.start < when) {
      return closed(*log, s, when, now, allow_overlap, when - s.start);
    }
  }
  auto cut = cut_carried(ws, today, *log, when, now, allow_overlap);
  if (!cut || *cut) return cut;
  for (const Session& s : log->timeline()) {
    if (!s.end) {
      return fail(ErrorCode::invalid_input, stop_before_start_error(when, s, today));
    }
  }
  return std::nullopt;
}

// Today's running session ended at `when`, with its parts carried into the
// days after `when` dropped.
Outcome running_today(const Workspace& ws, CivilDate today, const ZonedInstant& when,
                      const ZonedInstant& now, bool allow_overlap) {
  auto log = ws.log_manager()->get_log(today);
  if (!log) return std::unexpected(log.error());
  auto pieces = chain(ws, *log);
  if (!pieces) return std::unexpected(pieces.error());
  if (pieces->empty()) {
    if (when.local_date() < today) {
      return fail(ErrorCode::conflict, nothing_open_on_error(when.local_date()));
    }
    return fail(ErrorCode::conflict, nothing_to_stop_error());
  }
  const Session& first = pieces->front().session;
  if (when <= first.start) {
    return fail(ErrorCode::invalid_input, stop_before_start_error(when, first, today));
  }
  if (when > now) {
    return fail(ErrorCode::invalid_input, future_end_error(when, now, today));
  }
  std::vector<Log> days;
  for (auto piece = pieces->rbegin(); piece != pieces->rend(); ++piece) {
    auto day_log = ws.log_manager()->get_log(piece->day);
    if (!day_log) return std::unexpected(day_log.error());
    if (piece->session.start < when) {
      return closed(*day_log, piece->session, when, now, allow_overlap, when - first.start,
                    std::move(days));
    }
    // A part after the new end: that day never saw the session.
    days.push_back(day_log->with_timeline(without(*day_log, piece->session)));
  }
  return std::unexpected(Error("No part of the running session starts before the stop"));
}

Outcome stopped_at(const Workspace& ws, CivilDate today, const ZonedInstant& when,
                   const ZonedInstant& now, bool allow_overlap) {
  CivilDate day = when.local_date();
  std::vector<CivilDate> days{day};
  auto first_instant = midnight(day, ws.zone());
  if (first_instant && *first_instant == when) days.insert(days.begin(), day.add_days(-1));
  for (CivilDate d : days) {
    auto found = on_earlier_day(ws, today, d, when, now, allow_overlap);
    if (!found || *found) return found;
  }
  return running_today(ws, today, when, now, allow_overlap);
}

}  // namespace

static FrontResult stop_at_once(const Workspace& ws, const ZonedInstant& now,
                                const ZonedInstant& at, bool allow_overlap) {
  CivilDate today = now.local_date();
  auto stopped = stopped_at(ws, today, at.in_zone(ws.zone()), now, allow_overlap);
  if (!stopped) return failed(FrontResult{}, stopped.error());
  const Stopped& s = **stopped;
  if (auto written = write_days(ws, s.days); !written) return failed(FrontResult{}, written.error());
  FrontResult result;
  result.changes.push_back(stop_at_change(s.session, today));
  auto log = ws.log_manager()->get_log(today);
  if (!log) return failed(std::move(result), log.error());
  result.out.push_back({stopped_at_line(s.session, today, s.length), "green"});
  result.out.push_back({today_line(day_total(*log, std::nullopt)), ""});
  add_forgotten_warnings(ws, today, result);
  return result;
}

FrontResult stop_at(const Workspace& ws, const ZonedInstant& now, const ZonedInstant& at,
                    bool allow_overlap) {
  return retried(ws, [&] { return stop_at_once(ws, now, at, allow_overlap); });
}

}  // namespace quor::front
