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
// Amounts are priced by the Python command (rates.toml, exact decimals) from
// report_counted's sessions and handed in as texts; this unit lays them out.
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

// A priced row: the amount as a decimal text (none when no time of the row
// had a rate), the seconds without a rate, and the cell a table shows.
struct PricedCell {
  std::optional<std::string> amount;
  std::int64_t no_rate_seconds = 0;
  std::string cell;
};

struct ReportAmounts {
  std::string currency;
  // By row key, as report_counted named the rows; a row missing is unpriced.
  std::vector<std::pair<std::optional<std::string>, PricedCell>> rows;
  PricedCell total;
};

enum class ReportFormat { kTable, kCsv, kJson };

struct ReportOptions {
  std::optional<CivilDate> first;  // the range, each bound inclusive, open when absent
  std::optional<CivilDate> last;
  std::string by = "title";  // a field, "tracker", "tag", "client", "day", "week", "month"
  std::vector<std::string> filters;
  ReportFormat format = ReportFormat::kTable;
  bool running = false;  // count today's running session up to now
  std::optional<ReportAmounts> amounts;
};

// The whole command, its table for `screen`. A filter that does not read is
// handed back (its refusal the failure: the command words it as a usage
// error) before anything is shown; a day that does not read is left out, the
// others shown, and then named in the failure.
FrontResult report(const Workspace& ws, const ZonedInstant& now, const ReportOptions& options,
                   const Screen& screen);

// A session the report counts, for pricing: its rows, its seconds, its one
// client (none for none or several), its role and its day.
struct CountedSession {
  std::vector<std::optional<std::string>> rows;
  std::int64_t seconds = 0;
  std::optional<std::string> client;
  std::optional<std::string> role;
  CivilDate day;
};
// The sessions `report` counts with the same options (amounts aside).
Result<std::vector<CountedSession>> report_counted(const Workspace& ws, const ZonedInstant& now,
                                                   const ReportOptions& options);

}  // namespace quor::front
