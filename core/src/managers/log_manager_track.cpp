// LogManager: starting and stopping sessions, with the checks against the
// clock, the day's timeline and the day's trackers.
#include "quor/managers/log_manager.hpp"

#include <algorithm>

#include "quor/utils/strings.hpp"
#include "quor/workspace/workspace.hpp"

namespace quor {
namespace {

// "09:30:05": the wall clock in the instant's own zone, whole seconds.
std::string clock_text(const ZonedInstant& at) {
  return date::format("%H:%M:%S", date::floor<std::chrono::seconds>(at.local_time()));
}

Status check_not_in_future(const ZonedInstant& start, const ZonedInstant& now) {
  if (start <= now) return {};
  return fail(ErrorCode::invalid_input,
              format("Cannot start session in the future: {} is after current time {}",
                     clock_text(start), clock_text(now)));
}

// The new start against the day's last session: not before its end, not
// before its start while it runs.
Status check_against_last(const Log& log, const ZonedInstant& start) {
  if (log.timeline().empty()) return {};
  const Session& last = log.timeline().back();
  if (last.end && start < *last.end) {
    // An end at the next midnight is the day's 24:00, as its file writes it.
    bool midnight = last.end->in_zone(log.timezone()).local_date() > log.date();
    return fail(ErrorCode::conflict,
                format("Cannot start at {}. Previous session ended at {}.", clock_text(start),
                       midnight ? std::string("24:00:00") : clock_text(*last.end)));
  }
  if (!last.end && start < last.start) {
    return fail(ErrorCode::conflict,
                format("Cannot start at {}. Active session started at {}. Start time must be after "
                       "the current session started.",
                       clock_text(start), clock_text(last.start)));
  }
  return {};
}

Status check_trackers(const std::vector<std::string>& ids, const TrackerMap& known) {
  std::vector<std::string_view> missing;
  std::string listed;
  for (const auto& id : ids) {
    if (known.contains(id) || std::find(missing.begin(), missing.end(), id) != missing.end()) {
      continue;
    }
    listed += missing.empty() ? "" : ", ";
    listed += id;
    missing.push_back(id);
  }
  if (missing.empty()) return {};
  return fail(ErrorCode::not_found, format("Tracker {} not found in today's plan", listed));
}

Session new_session(const SessionStart& s) {
  Session session;
  session.title = s.title;
  session.role = s.role;
  session.impact = s.impact;
  session.mode = s.mode;
  session.subject = s.subject;
  session.trackers = s.trackers;
  session.start = s.start;
  session.note = s.note;
  return session;
}

}  // namespace

Status LogManager::start_session(const SessionStart& start) const {
  auto workspace = QUOR_TRY(workspace_.get());
  CivilDate date = start.start.local_date();
  ZonedInstant now = workspace->now();
  TrackerMap trackers = QUOR_TRY(workspace->plan_manager()->get_trackers(date));
  auto lock = QUOR_TRY(lock_day(date));
  Log log = QUOR_TRY(get_log(date));
  QUOR_TRY_STATUS(refuse_dropped_values(log));
  QUOR_TRY_STATUS(check_not_in_future(start.start, now));
  QUOR_TRY_STATUS(check_against_last(log, start.start));
  if (!start.allow_unplanned_trackers) QUOR_TRY_STATUS(check_trackers(start.trackers, trackers));
  // append_session stops a running last session at the new start.
  return store_log(log.append_session(new_session(start)), trackers);
}

Status LogManager::stop_current_session() const {
  auto workspace = QUOR_TRY(workspace_.get());
  CivilDate today = workspace->today();
  ZonedInstant now = workspace->now();
  TrackerMap trackers = QUOR_TRY(workspace->plan_manager()->get_trackers(today));
  auto lock = QUOR_TRY(lock_day(today));
  Log log = QUOR_TRY(get_log(today));
  if (log.active_session() == nullptr) {
    return fail(ErrorCode::conflict, "No active session to stop");
  }
  QUOR_TRY_STATUS(refuse_dropped_values(log));
  Log stopped = QUOR_TRY(log.stop_active_session(now));
  return store_log(stopped, trackers);
}

}  // namespace quor
