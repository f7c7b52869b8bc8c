// `quor start` and `quor continue`: a new session now, or at the instant the
// front read from --at, stopping the running one.
#include <algorithm>

#include "common.hpp"
#include "running.hpp"
#include "retry.hpp"
#include "timeline.hpp"
#include "quor/front/vocabulary.hpp"
#include "quor/front/commands.hpp"
#include "quor/front/texts.hpp"
#include "quor/front/unconfirmed.hpp"

namespace quor::front {

namespace {

// Two instants in the same minute of the same day (a slip, not a new session).
bool same_minute(const ZonedInstant& a, const ZonedInstant& b) {
  auto minute = [](const ZonedInstant& t) {
    return date::floor<std::chrono::minutes>(t.instant());
  };
  return a.local_date() == b.local_date() && minute(a) == minute(b);
}

bool same_session(const Session& a, const Session& b) {
  return a.start == b.start && a.end == b.end && same_fields(a, b);
}

std::vector<std::string> role_names(const Workspace& ws) {
  std::vector<std::string> names;
  for (const auto& role : ws.config().role) names.push_back(role.name);
  return names;
}

// Writes `log` without the session started in the same minute as the new one.
Status drop_slip(const Workspace& ws, const Log& log, const Session& slip) {
  std::vector<Session> kept;
  for (const auto& s : log.timeline()) {
    if (!same_session(s, slip)) kept.push_back(s);
  }
  auto trackers = ws.plan_manager()->get_trackers(log.date());
  if (!trackers) return std::unexpected(trackers.error());
  return ws.log_manager()->write_log(log.with_timeline(std::move(kept)), *trackers);
}

// The session to start at `when`, its values checked against the day's plans: a
// tracker they do not offer is there because it was forced, or because the
// day has no trackers to check it against, and is recorded in the same write.
SessionStart session_start(const StartValues& v, const ZonedInstant& when) {
  return SessionStart{v.title, v.role, v.impact, v.mode, v.subject, v.trackers, when, v.note, true};
}

// What the start found before writing: the day's running session, and
// whether it ran too long.
struct Before {
  std::optional<Session> running;
  std::vector<Piece> pieces;  // the running session's parts, oldest first
  LongRunning too_long;
  std::optional<std::string> unplanned_title;
};

// The day's running session, if any.
Result<std::optional<Session>> running_on(const Workspace& ws, CivilDate day) {
  auto log = ws.log_manager()->get_log(day);
  if (!log) return std::unexpected(log.error());
  const Session* running = log->active_session();
  return running ? std::optional<Session>(*running) : std::nullopt;
}

// The lines of a start that wrote its session on `day`.
void report(FrontResult& result, const Workspace& ws, CivilDate today, CivilDate day,
            const Before& before, const std::optional<Session>& replaced) {
  auto log = ws.log_manager()->get_log(day);
  if (!log) {
    result.failure = failure_of(log.error());
    return;
  }
  const Session* session = log->timeline().empty() ? nullptr : &log->timeline().back();
  if (replaced) result.out.push_back({replaced_line(*replaced), ""});
  if (before.running && session) {
    // Its whole length, as stop says it: from where it began, days before.
    const Session& began = before.pieces.empty() ? *before.running : before.pieces.front().session;
    result.out.push_back({stopped_after_line(*before.running, session->start - began.start), ""});
  }
  if (session) {
    result.changes.push_back(start_change(*session));
    result.out.push_back({started_line(*session, today), "green"});
  }
  before.too_long.add_to(result.err);
  if (before.unplanned_title) result.err.push_back(*before.unplanned_title);
  auto lines = forgotten_warnings(ws, today);
  if (!lines) {
    result.failure = failure_of(lines.error());
    return;
  }
  result.err.insert(result.err.end(), lines->begin(), lines->end());
}

// The line after the warning of a session the start closed too late: how
// to keep it, or give its end when it began on the same day.
void add_unconfirmed_line(FrontResult& result, const Workspace& ws,
                          const std::vector<Piece>& pieces) {
  const Piece& last = pieces.back();
  auto log = ws.log_manager()->get_log(last.day);
  if (!log) {
    result.failure = failure_of(log.error());
    return;
  }
  for (const UnconfirmedRow& row : unconfirmed_rows(*log)) {
    if (row.session.start == last.session.start) {
      result.err.push_back(unconfirmed_after_start_line(row, pieces.size() > 1));
    }
  }
}

}  // namespace

static FrontResult start_once(const Workspace& ws, const ZonedInstant& now,
                              const StartValues& given, bool force,
                              const std::optional<ZonedInstant>& at) {
  CivilDate today = now.local_date();
  if (at && *at > now) {
    return refused(future_start_error(*at, now, today), ErrorCode::invalid_input);
  }
  const ZonedInstant& when = at ? *at : now;
  CivilDate day = when.local_date();
  auto data = ws.plan_manager()->get_start_data(day);
  if (!data) return failed(FrontResult{}, data.error());
  StartValues values = given;
  apply_hint(values, data->hints);
  CheckOutcome checked = check_values(values, *data, role_names(ws), force);
  if (checked.kind == Checked::refused) return refused(checked.message, ErrorCode::invalid_input);
  if (day < today) {
    auto running_today = running_on(ws, today);
    if (!running_today) return failed(FrontResult{}, running_today.error());
    if (*running_today) return refused(running_today_error(**running_today, day));
  }
  auto log = ws.log_manager()->get_log(day);
  if (!log) return failed(FrontResult{}, log.error());
  Before before;
  before.unplanned_title = unplanned_title(values, *data);
  if (const Session* running = log->active_session()) {
    before.running = *running;
    auto pieces = chain(ws, *log);
    if (!pieces) return failed(FrontResult{}, pieces.error());
    before.too_long = long_running(ws, *pieces, when);
    before.pieces = std::move(*pieces);
  }
  std::optional<Session> replaced;
  if (before.running && same_minute(before.running->start, when)) {
    if (auto dropped = drop_slip(ws, *log, *before.running); !dropped) {
      return failed(FrontResult{}, dropped.error());
    }
    replaced = std::move(before.running);
    before.running.reset();
  }
  if (auto started = ws.log_manager()->start_session(session_start(values, when)); !started) {
    return failed(FrontResult{}, started.error());
  }
  bool unconfirmed = before.running && before.too_long.warning;
  if (unconfirmed) {
    if (auto marked = mark_unconfirmed(ws, before.pieces); !marked) {
      return failed(FrontResult{}, marked.error());
    }
  }
  FrontResult result;
  report(result, ws, today, day, before, replaced);
  if (unconfirmed && !result.failure) add_unconfirmed_line(result, ws, before.pieces);
  return result;
}

FrontResult start(const Workspace& ws, const ZonedInstant& now, const StartValues& given,
                  bool force, const std::optional<ZonedInstant>& at) {
  return retried(ws, [&] { return start_once(ws, now, given, force, at); });
}

}  // namespace quor::front
