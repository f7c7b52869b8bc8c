// `quor week` and `quor month`, as both fronts print them: range_view's
// table (with a bar per day on a terminal), the overlap warnings of each
// day, and the failure naming the days that do not read (range_days.hpp).
#include <array>

#include "common.hpp"
#include "range_days.hpp"
#include "quor/front/commands.hpp"
#include "quor/front/range_view.hpp"
#include "quor/front/texts.hpp"
#include "quor/front/timeline_rules.hpp"
#include "quor/front/typed_dates.hpp"
#include "quor/utils/strings.hpp"

namespace quor::front {
namespace {

constexpr std::array<const char*, 12> kMonthNames{
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// The days a command covers, its optional --by grouping, and the title printed above its table.
struct RangeAsked {
  DayRange days;
  std::optional<std::string> by;
  std::string title;
  bool long_running = false;  // a week warns of today's session running too long
};

// On a terminal, an extra unnamed column carries a bar for each day's share. The footer gets an
// empty cell so that it stays as wide as the rows.
std::vector<std::string> table_lines_of(const RangeTable& table, const Screen& screen,
                                        const std::string& title) {
  std::vector<TableColumn> columns{{"day"}};
  for (const std::string& group : table.groups) columns.push_back({group, true});
  columns.push_back({"total", true, "cyan"});
  TableRows rows = table.rows;
  std::vector<std::string> footer = table.footer;
  if (screen.terminal) {
    columns.push_back({"", false, "green"});
    for (size_t i = 0; i < rows.size(); ++i) rows[i].push_back(share_bar(table.shares[i]));
    footer.emplace_back();
  }
  return table_lines(columns, rows, footer, title, screen);
}

// Only a failure to list the log folder stops this before anything is shown. After that, the table
// lines go to out. Unconfirmed flags, per-day overlap warnings and, for a week, long-running
// warnings go to err, in that order.
FrontResult range(const Workspace& ws, const ZonedInstant& now, const RangeAsked& asked,
                  const Screen& screen) {
  FrontResult result;
  auto read = read_range_days(ws, asked.days.first, asked.days.last);
  if (!read) return failed(std::move(result), read.error());
  CivilDate today = now.local_date();
  std::vector<const Log*> logs = pointers(read->logs);
  RangeTable table =
      range_table(logs, asked.days.first, asked.days.last, asked.by, today, now);
  for (std::string& line : table_lines_of(table, screen, asked.title)) {
    result.out.push_back({std::move(line), "", screen.terminal});
  }
  result.err = std::move(table.unconfirmed);
  for (const Log* log : logs) {
    std::optional<ZonedInstant> until;
    // Only today's open sessions are measured up to now; open sessions on earlier days are not
    // extended.
    if (log->date() == today) until = now;
    if (auto said = overlap_summary_of(log->timeline(), until)) {
      result.err.push_back(overlap_day_warning(log->date(), *said));
    }
  }
  if (asked.long_running) {
    if (auto too_long = long_running_warnings(ws, now)) {
      result.err.insert(result.err.end(), too_long->begin(), too_long->end());
    }
  }
  // The failure is set after the output is built, so the days that did read are still shown before
  // the command fails.
  if (!read->unreadable.empty()) result.failure = incomplete(read->unreadable);
  return result;
}

}  // namespace

FrontResult week(const Workspace& ws, const ZonedInstant& now, CivilDate day,
                 const std::optional<std::string>& by, const Screen& screen) {
  // The title carries the ISO week number of the week's first day and both end dates.
  DayRange days = week_of(day);
  std::string title = format("Week {}: {} to {}", iso_week_number(days.first),
                             days.first.to_string(), days.last.to_string());
  return range(ws, now, {days, by, title, true}, screen);
}

FrontResult month(const Workspace& ws, const ZonedInstant& now, CivilDate day,
                  const std::optional<std::string>& by, const Screen& screen) {
  DayRange days = month_of(day);
  CivilDate today = now.local_date();
  // The days still to come have no time to show.
  if (days.first <= today && today < days.last) days.last = today;
  // month() runs from 1 to 12, so it is shifted to index the names.
  std::string title = format("{} {}", kMonthNames[days.first.month() - 1], days.first.year());
  return range(ws, now, {days, by, title, false}, screen);
}

}  // namespace quor::front
