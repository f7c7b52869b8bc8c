// `quor report`: the recorded time of a range of days, grouped by one field,
// as a table, CSV or JSON, with the warnings that say what the totals leave
// out. Both fronts run it and print its lines: on a terminal a drawn table
// with a bar of each row's share (terminal_table.hpp), in a pipe the plain
// columns, CSV or JSON.
//
// Rows: each closed session that passes the filters counts its whole
// seconds in its rows (report_groups.hpp's group_seconds): one per value of
// the field, one per tracker or tag it holds, its day, week or month. Rows
// by period come in time order, the others largest first, the row of
// sessions without a value after those of equal time.
//
// With amounts, each row is priced at the rates of rates.toml (rates.hpp,
// pricing.hpp) in force on each session's day; the file's text is handed in
// by the front, which reads it.
//
// Not thread-safe beyond the workspace's own guarantees.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quor/front/commands.hpp"
#include "quor/front/terminal_table.hpp"
#include "quor/models/report_groups.hpp"

namespace quor::front {

enum class ReportFormat { kTable, kCsv, kJson };

struct ReportOptions {
  std::optional<CivilDate> first;  // the range, each bound inclusive, open when absent
  std::optional<CivilDate> last;
  std::string by = "title";  // a field, "tracker", "tag", "client", "day", "week", "month"
  std::vector<std::string> filters;
  ReportFormat format = ReportFormat::kTable;
  bool running = false;  // count today's running session up to now
  bool amounts = false;
  // With amounts, the text of rates.toml; none when the file is absent.
  std::optional<std::string> rates_text;
};

// The whole command, its table for `screen`. A filter that does not read is
// handed back (its refusal the failure: the command words it as a usage
// error) before anything is shown; a day that does not read is left out, the
// others shown, and then named in the failure.
FrontResult report(const Workspace& ws, const ZonedInstant& now, const ReportOptions& options,
                   const Screen& screen);

}  // namespace quor::front
