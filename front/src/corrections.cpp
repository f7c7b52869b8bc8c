// `quor modify` and `quor delete`: a recorded session changed in place, or
// removed. A new title takes its hint's values for the fields not given,
// as `start` does.
#include "quor/front/corrections.hpp"

#include <algorithm>

#include "retry.hpp"
#include "timeline.hpp"
#include "quor/front/texts.hpp"
#include "quor/front/unconfirmed.hpp"
#include "quor/front/vocabulary.hpp"
#include "quor/utils/time_text.hpp"

namespace quor::front {

namespace {

// A typed value; an empty text clears the field.
std::optional<std::string> cleared_if_empty(const std::optional<std::string>& value) {
  return value && !value->empty() ? value : std::nullopt;
}

// Whether a new start or end takes the session off `day`: it must start on
// it and may end at its 24:00.
bool leaves_day(CivilDate day, const ZonedInstant& start, const std::optional<ZonedInstant>& end,
                const TimeZone* zone) {
  if (start.local_date() != day) return true;
  auto day_end = end_of_day(day, zone);
  return end && day_end && *end > *day_end;
}

// Which of role, subject, mode, impact and trackers a new title's hint fills:
// `check` holds the fields given; the hint fills the others, as `start` does.
struct Hinted {
  bool role = false, subject = false, mode = false, impact = false, trackers = false;
};

Result<Hinted> apply_title_hint(const Workspace& ws, CivilDate day, StartValues& check,
                                const FieldChanges& changes) {
  Hinted hinted;
  if (!changes.title || changes.title->empty()) return hinted;
  auto data = ws.plan_manager()->get_start_data(day);
  if (!data) return std::unexpected(data.error());
  StartValues before = check;
  check.title = changes.title;
  apply_hint(check, data->hints);
  hinted.role = !before.role && check.role;
  hinted.subject = !before.subject && check.subject;
  hinted.mode = !before.mode && check.mode;
  hinted.impact = !before.impact && check.impact;
  hinted.trackers = !changes.trackers && !check.trackers.empty();
  return hinted;
}

// `values` with `changes` applied, the given fields and those a new title's
// hint fills checked against the day's plans; the outcome that stops the
// change otherwise.
std::variant<StartValues, FrontResult> changed_values(const Workspace& ws, CivilDate day,
                                                      StartValues values,
                                                      const FieldChanges& changes, bool force) {
  StartValues check{std::nullopt,
                    cleared_if_empty(changes.role),
                    cleared_if_empty(changes.subject),
                    cleared_if_empty(changes.mode),
                    cleared_if_empty(changes.impact),
                    changes.trackers.value_or(std::vector<std::string>{}),
                    std::nullopt};
  auto hinted = apply_title_hint(ws, day, check, changes);
  if (!hinted) return failed(FrontResult{}, hinted.error());
  auto outcome = check_day_values(ws, day, check, force);
  if (!outcome) return failed(FrontResult{}, outcome.error());
  if (outcome->kind == Checked::refused) {
    return refused(outcome->message, ErrorCode::invalid_input);
  }
  if (changes.title) values.title = cleared_if_empty(changes.title);
  if (changes.role || hinted->role) values.role = check.role;
  if (changes.subject || hinted->subject) values.subject = check.subject;
  if (changes.mode || hinted->mode) values.mode = check.mode;
  if (changes.impact || hinted->impact) values.impact = check.impact;
  // A new title's hint gives the trackers as `start` takes them: in place of the old.
  if (changes.replace_trackers || hinted->trackers) values.trackers.clear();
  for (auto& t : check.trackers) {
    if (std::find(values.trackers.begin(), values.trackers.end(), t) == values.trackers.end())
      values.trackers.push_back(std::move(t));
  }
  if (changes.note) values.note = cleared_if_empty(changes.note);
  return values;
}

}  // namespace

static FrontResult modify_once(const Workspace& ws, const ZonedInstant& now, CivilDate day,
                               const RowNumber& row, const std::optional<ZonedInstant>& start,
                               const std::optional<ZonedInstant>& end, const FieldChanges& changes,
                               bool force, bool allow_overlap) {
  auto target = find_row(ws, day, row);
  const long long number = row.value;
  if (!target) return failed(FrontResult{}, target.error());
  const Session& old = target->session;
  ZonedInstant new_start = start.value_or(old.start);
  std::optional<ZonedInstant> new_end = end ? end : old.end;
  if (leaves_day(day, new_start, new_end, ws.zone()))
    return refused(off_day_error(number, day), ErrorCode::invalid_input);
  auto values = changed_values(ws, day, values_of(old), changes, force);
  if (auto* stop = std::get_if<FrontResult>(&values)) return std::move(*stop);
  StartValues& kept_values = std::get<StartValues>(values);
  // A new end settles a session the next start closed: the mark goes.
  if (end) kept_values.note = unmarked_note(kept_values.note);
  Session changed = make_session(new_start, new_end, kept_values, old);
  std::vector<Session> kept = rows_without(target->rows, number);
  if (auto why = timeline_refusal(kept, {changed}, now, allow_overlap))
    return failed(FrontResult{}, *why);
  kept.push_back(changed);
  if (auto written = write_day(ws, target->log, std::move(kept)); !written) {
    return failed(FrontResult{}, written.error());
  }
  FrontResult result;
  result.changes.push_back(modify_change(day, old));
  result.out.push_back({changed_line(number, day, changed), "green"});
  add_forgotten_warnings(ws, now.local_date(), result);
  return result;
}

static FrontResult delete_once(const Workspace& ws, CivilDate day, const RowNumber& row) {
  auto target = find_row(ws, day, row);
  const long long number = row.value;
  if (!target) return failed(FrontResult{}, target.error());
  const Session& old = target->session;
  if (auto written = write_day(ws, target->log, rows_without(target->rows, number)); !written) {
    return failed(FrontResult{}, written.error());
  }
  FrontResult result;
  result.changes.push_back(delete_change(day, old));
  result.out.push_back({deleted_line(number, day, old), "green"});
  return result;
}

FrontResult modify(const Workspace& ws, const ZonedInstant& now, CivilDate day,
                   const RowNumber& row, const std::optional<ZonedInstant>& start,
                   const std::optional<ZonedInstant>& end, const FieldChanges& changes, bool force,
                   bool allow_overlap) {
  return retried(ws, [&] {
    return modify_once(ws, now, day, row, start, end, changes, force, allow_overlap);
  });
}

FrontResult delete_(const Workspace& ws, CivilDate day, const RowNumber& row) {
  return retried(ws, [&] { return delete_once(ws, day, row); });
}

}  // namespace quor::front
