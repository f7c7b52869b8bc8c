// `quor track`: a finished session on any day, cut at midnight into each
// day's log, its values checked against each day's plans as start checks them
// (fitted to its neighbours with --fill or --adjust: track_fit).
#include <tuple>
#include <variant>

#include "common.hpp"
#include "running.hpp"
#include "retry.hpp"
#include "timeline.hpp"
#include "track_fit.hpp"
#include "quor/front/vocabulary.hpp"
#include "quor/front/recording.hpp"
#include "quor/front/texts.hpp"

namespace quor::front {

namespace {

// One day's part of the session, with the day's log as read, the sessions
// it keeps beside the part (trimmed with --adjust) and each one adjusted.
struct Part {
  Log log;
  Session session;
  std::vector<Session> others;
  std::vector<std::pair<Session, std::vector<Session>>> adjusted;
};

// `values` checked against `day`'s plans, or the result that ends the track.
// An empty text clears a field (after the hint, which it keeps from filling it).
std::variant<StartValues, FrontResult> checked_on(const Workspace& ws, CivilDate day,
                                                  StartValues values, bool force) {
  auto checked = check_day_values(ws, day, values, force);
  if (!checked) return failed(FrontResult{}, checked.error());
  if (checked->kind == Checked::refused) {
    return refused(checked->message, ErrorCode::invalid_input);
  }
  return values;
}

// Each day's part, checked against its day's plans and timeline, nothing
// written; or the result that ends the track.
std::variant<std::vector<Part>, FrontResult> parts_of(const Workspace& ws, const ZonedInstant& now,
                                                      const ZonedInstant& start,
                                                      const ZonedInstant& end,
                                                      const StartValues& values, bool force,
                                                      bool allow_overlap, Fit fit) {
  auto pieces = split_at_midnight(start, end);
  std::vector<StartValues> resolved;
  for (const auto& [from, to] : pieces) {
    auto checked = checked_on(ws, from.local_date(), values, force);
    if (auto* stop = std::get_if<FrontResult>(&checked)) return std::move(*stop);
    resolved.push_back(std::get<StartValues>(std::move(checked)));
  }
  std::vector<Part> parts;
  for (size_t i = 0; i < pieces.size(); ++i) {
    auto log = ws.log_manager()->get_log(pieces[i].first.local_date());
    if (!log) return failed(FrontResult{}, log.error());
    Session session = make_session(pieces[i].first, pieces[i].second, resolved[i], Session{});
    Adjusted room{log->timeline(), {}};
    if (fit == Fit::kAdjust) room = adjusted(room.sessions, pieces[i].first, pieces[i].second);
    if (auto refusal = timeline_refusal(room.sessions, {session}, now, allow_overlap)) {
      return failed(FrontResult{}, *refusal);
    }
    parts.push_back({std::move(*log), std::move(session), std::move(room.sessions),
                     std::move(room.changed)});
  }
  return parts;
}

}  // namespace

static FrontResult track_once(const Workspace& ws, const ZonedInstant& now,
                              const ZonedInstant& from, const ZonedInstant& to,
                              const StartValues& given, bool force, bool allow_overlap,
                              Fit fit) {
  CivilDate today = now.local_date();
  ZonedInstant start = from.in_zone(ws.zone());
  ZonedInstant end = to.in_zone(ws.zone());
  if (end <= start) {
    return refused(end_not_after_start_error(end, start, today), ErrorCode::invalid_input);
  }
  if (fit == Fit::kFill) {
    auto edges = filled(ws, start, end);
    if (!edges) return failed(FrontResult{}, edges.error());
    std::tie(start, end) = *edges;
  }
  auto data = ws.plan_manager()->get_start_data(start.local_date());
  if (!data) return failed(FrontResult{}, data.error());
  StartValues values = given;
  apply_hint(values, data->hints);
  auto planned = parts_of(ws, now, start, end, values, force, allow_overlap, fit);
  if (auto* stop = std::get_if<FrontResult>(&planned)) return std::move(*stop);
  const auto& parts = std::get<std::vector<Part>>(planned);
  // The title is weighed with the values recorded on the first day.
  StartValues first{parts.front().session.title,  parts.front().session.role,
                    parts.front().session.subject, parts.front().session.mode,
                    parts.front().session.impact,  parts.front().session.trackers};
  std::optional<std::string> title_warning = unplanned_title(first, *data);

  // Every day in one write: a day that cannot take its part leaves all as they were.
  std::vector<Log> days;
  for (const Part& part : parts) {
    std::vector<Session> sessions = part.others;
    sessions.push_back(part.session);
    days.push_back(part.log.with_timeline(std::move(sessions)));
  }
  if (auto written = write_days(ws, days); !written) return failed(FrontResult{}, written.error());
  FrontResult result;
  result.changes.push_back(track_change(parts.front().session, parts.back().session));
  for (const Part& part : parts) {
    for (const auto& [old, kept] : part.adjusted) {
      result.out.push_back({adjusted_line(part.log.date(), old, kept), "yellow"});
    }
    result.out.push_back({recorded_line(part.session, part.log.date()), "green"});
  }
  if (title_warning) result.err.push_back(*title_warning);
  add_forgotten_warnings(ws, today, result);
  return result;
}

FrontResult track(const Workspace& ws, const ZonedInstant& now, const ZonedInstant& from,
                  const ZonedInstant& to, const StartValues& given, bool force,
                  bool allow_overlap, Fit fit) {
  return retried(ws,
                 [&] { return track_once(ws, now, from, to, given, force, allow_overlap, fit); });
}

bool end_on_next_day(std::string_view to_text, const ZonedInstant& start, const ZonedInstant& end) {
  constexpr std::string_view kBlank = " \t\n\r\f\v";
  size_t first = to_text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return false;
  std::string_view word = to_text.substr(first, to_text.find_last_not_of(kBlank) - first + 1);
  bool bare_time = word.find_first_of(kBlank) == std::string_view::npos &&
                   word.find(':') != std::string_view::npos && word != "24:00";
  return bare_time && end.instant() < start.instant();
}

}  // namespace quor::front
