// `quor sessions`: the range's days read, the filters read over them as
// report reads them, and a row per session that passes. A row keeps its
// number among all of its day's sessions, so that a filtered list still
// names the session modify, delete, split, join and move take.
#include <algorithm>

#include "common.hpp"
#include "range_days.hpp"
#include "running.hpp"
#include "quor/front/day_view.hpp"
#include "quor/front/selection.hpp"
#include "quor/front/sessions_view.hpp"
#include "quor/front/texts.hpp"
#include "quor/front/typed_dates.hpp"

namespace quor::front {
namespace {

struct Listed {
  CivilDate day;
  size_t number;  // from 1, among all of the day's sessions
  Session session;
};

// Gives the text of a field's column: trackers joined with ", ", any name other than role,
// subject, mode or impact reads the note, and a missing value is empty, which table_of takes as
// that row having nothing for the column.
std::string field_value(const Session& s, std::string_view field) {
  if (field == "trackers") {
    std::string out;
    for (const std::string& t : s.trackers) out += (out.empty() ? "" : ", ") + t;
    return out;
  }
  const std::optional<std::string>& value = field == "role"      ? s.role
                                            : field == "subject" ? s.subject
                                            : field == "mode"    ? s.mode
                                            : field == "impact"  ? s.impact
                                                                 : s.note;
  return value.value_or("");
}

// The end as the day's timeline shows it: 24:00 for the next midnight.
std::string end_text(const Session& s, CivilDate day) {
  if (!s.end) return "running";
  // A session ending on any later local date shows 24:00 on this day's row.
  if (s.end->local_date() > day) return "24:00";
  return clock_text(*s.end);
}

Nanos so_far(const Session& s, const ZonedInstant& now) {
  // A running session counts up to `now`; an end before the start counts zero rather than a
  // negative time.
  return std::max(s.end.value_or(now) - s.start, Nanos(0));
}

std::vector<Listed> listed(const std::vector<Log>& logs, const Selection& selection) {
  std::vector<Listed> found;
  for (const Log& log : logs) {
    // The number is the index among all of rows(log) before filtering, plus one: if only the third
    // of three sessions passes, its row still shows n = 3.
    std::vector<Session> day = rows(log);
    for (size_t i = 0; i < day.size(); ++i) {
      if (selection.passes(day[i])) found.push_back({log.date(), i + 1, std::move(day[i])});
    }
  }
  return found;
}

std::vector<std::string> table_of(const std::vector<Listed>& found, const ZonedInstant& now,
                                  const Screen& screen) {
  std::vector<std::string_view> used;
  for (std::string_view field : optional_fields()) {
    // An optional column is added only when at least one listed session has a value for it.
    if (std::any_of(found.begin(), found.end(),
                    [&](const Listed& l) { return !field_value(l.session, field).empty(); })) {
      used.push_back(field);
    }
  }
  std::vector<TableColumn> columns{{"day"},          {"n", true},
                                   {"start"},        {"end"},
                                   {"time", true, "cyan"}, {"title", false, "bold"}};
  for (std::string_view field : used) {
    columns.push_back({std::string(field), false, "", field != "note"});
  }
  TableRows table;
  // The total adds the same clamped lengths the rows show.
  Nanos total{0};
  for (const Listed& l : found) {
    const Session& s = l.session;
    total += so_far(s, now);
    std::vector<std::string> row{l.day.to_string(),       std::to_string(l.number),
                                 clock_text(s.start),     end_text(s, l.day),
                                 duration_text(so_far(s, now)), s.title.value_or("")};
    for (std::string_view field : used) row.push_back(field_value(s, field));
    table.push_back(std::move(row));
  }
  std::vector<std::string> footer{"", "", "", "total", duration_text(total), ""};
  // "total" sits under the end column and the sum under time; resize pads the footer with empty
  // cells for the optional columns.
  footer.resize(columns.size());
  return table_lines(columns, table, footer, std::nullopt, screen);
}

}  // namespace

FrontResult sessions(const Workspace& ws, const ZonedInstant& now,
                     const SessionsOptions& options, const Screen& screen) {
  std::optional<CivilDate> first = options.first, last = options.last;
  // With neither bound given, the range is the week of now's local date; a single bound is passed
  // on with the other as nullopt.
  if (!first && !last) {
    DayRange week = week_of(now.local_date());
    first = week.first;
    last = week.last;
  }
  auto days = read_range_days(ws, first, last);
  if (!days) return failed(FrontResult{}, days.error());
  auto selection = read_selection(options.filters, pointers(days->logs));
  if (!selection) {
    FrontResult refused = failed(FrontResult{}, selection.error());
    refused.handover = true;  // a usage error: the command words it with its usage
    return refused;
  }
  FrontResult result;
  // Notes about misplaced client values come first in the error lines, then one warning per
  // session left open in the range.
  result.err = selection->notes;
  auto left_open = forgotten_in(ws, days->logs, now.local_date());
  if (!left_open) return failed(std::move(result), left_open.error());
  for (const Piece& p : *left_open) result.err.push_back(forgotten_warning(p.day, p.session));
  std::vector<Listed> found = listed(days->logs, *selection);
  if (found.empty()) {
    result.out.push_back({"No sessions in this range.", ""});
  } else {
    for (std::string& line : table_of(found, now, screen)) {
      result.out.push_back({std::move(line), "", screen.terminal});
    }
  }
  // Unreadable days do not stop the listing: the readable days are shown and the result is marked
  // incomplete.
  if (!days->unreadable.empty()) result.failure = incomplete(days->unreadable);
  return result;
}

}  // namespace quor::front
