// `quor day`, as both fronts print it: the plain table in a pipe, the drawn
// one with the bar of the day's hours on a terminal.
#include "common.hpp"
#include "running.hpp"
#include "quor/front/commands.hpp"
#include "quor/front/day_view.hpp"
#include "quor/front/terminal_table.hpp"

namespace quor::front {

namespace {

// Five fixed leading columns come first, then one column for each optional field the table uses,
// in the table's order. The overlaps and unconfirmed columns are drawn red.
std::vector<TableColumn> table_columns(const DayTable& table) {
  std::vector<TableColumn> columns{{"n", true, "dim"},
                                   {"start"},
                                   {"end"},
                                   {"time", true, "cyan"},
                                   {"title", false, "bold"}};
  for (const std::string& field : table.fields) {
    bool flag = field == "overlaps" || field == "unconfirmed";
    columns.push_back({field, false, flag ? "red" : "", !flag && field != "note"});
  }
  return columns;
}

void add_table(const DayTable& table, const Screen& screen, FrontResult& result) {
  // In a pipe only the plain title is printed. A terminal gets the title in bold, followed by the
  // lines of the hour bar.
  if (!screen.terminal) {
    result.out.push_back({table.title, ""});
  } else {
    result.out.push_back({table.title, "bold"});
    for (const std::string& line : table.bar) result.out.push_back({line, "cyan"});
  }
  std::vector<TableColumn> columns = table_columns(table);
  // The total sits under the time column, the fourth of the five fixed ones. The footer is then
  // padded with blanks to one cell per column, so the field columns stay empty.
  std::vector<std::string> footer{"", "", "total", table.total, ""};
  footer.resize(columns.size());
  for (std::string& line : table_lines(columns, table.rows, footer, std::nullopt, screen)) {
    result.out.push_back({std::move(line), "", screen.terminal});
  }
}

}  // namespace

FrontResult day(const Workspace& ws, const ZonedInstant& now, CivilDate date,
                const Screen& screen) {
  FrontResult result;
  auto log = ws.log_manager()->get_log(date);
  if (!log) return failed(std::move(result), log.error());
  CivilDate today = now.local_date();
  // Warnings about forgotten and long-running sessions are collected before the table is built, so
  // they reach err even when the day has no sessions.
  auto forgotten_lines = forgotten_warnings(ws, today);
  if (!forgotten_lines) return failed(std::move(result), forgotten_lines.error());
  result.err = std::move(*forgotten_lines);
  if (auto too_long = long_running_warnings(ws, now)) {
    result.err.insert(result.err.end(), too_long->begin(), too_long->end());
  }
  std::optional<ZonedInstant> until;
  // A running session is counted up to now only when the day shown is today. On any other day
  // until stays empty, and day_table counts the running session as zero and shows it as open.
  if (date == today) until = now;
  DayTable table = day_table(*log, until);
  if (table.rows.empty()) {
    result.out.push_back({table.title + ": no sessions.", ""});
    return result;
  }
  add_table(table, screen, result);
  if (table.overlap_warning) result.err.push_back(*table.overlap_warning);
  result.err.insert(result.err.end(), table.unconfirmed.begin(), table.unconfirmed.end());
  return result;
}

}  // namespace quor::front
