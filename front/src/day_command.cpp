// `quor day` off a terminal, as both fronts print it (on a terminal the
// Python command draws the same day_table with colours and a bar).
#include "common.hpp"
#include "running.hpp"
#include "quor/front/commands.hpp"
#include "quor/front/day_view.hpp"
#include "quor/front/plain_table.hpp"

namespace quor::front {

namespace {

std::vector<std::string> table_lines(const DayTable& table) {
  std::vector<PlainColumn> columns{{"n", true}, {"start", false}, {"end", false},
                                   {"time", true}, {"title", false}};
  for (const std::string& field : table.fields) columns.push_back({field, false});
  std::vector<std::string> footer{"", "", "total", table.total, ""};
  footer.resize(columns.size());
  return plain_table(columns, table.rows, footer);
}

}  // namespace

FrontResult day(const Workspace& ws, const ZonedInstant& now, CivilDate date) {
  FrontResult result;
  auto log = ws.log_manager()->get_log(date);
  if (!log) return failed(std::move(result), log.error());
  CivilDate today = now.local_date();
  auto forgotten_lines = forgotten_warnings(ws, today);
  if (!forgotten_lines) return failed(std::move(result), forgotten_lines.error());
  result.err = std::move(*forgotten_lines);
  if (auto too_long = long_running_warnings(ws, now)) {
    result.err.insert(result.err.end(), too_long->begin(), too_long->end());
  }
  std::optional<ZonedInstant> until;
  if (date == today) until = now;
  DayTable table = day_table(*log, until);
  if (table.rows.empty()) {
    result.out.push_back({table.title + ": no sessions.", ""});
    return result;
  }
  result.out.push_back({table.title, ""});
  for (std::string& line : table_lines(table)) result.out.push_back({std::move(line), ""});
  if (table.overlap_warning) result.err.push_back(*table.overlap_warning);
  result.err.insert(result.err.end(), table.unconfirmed.begin(), table.unconfirmed.end());
  return result;
}

}  // namespace quor::front
