// Internal to the front layer: the rows of `quor report` in order and their
// lines, priced or not, as a plain table, CSV (minimal quoting, as the csv module reads it) or JSON (as
// json.dumps writes it, indented by two). Pure: safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quor/front/commands.hpp"
#include "quor/front/pricing.hpp"
#include "quor/front/report.hpp"
#include "quor/front/terminal_table.hpp"

namespace quor::front {

struct ReportRows {
  std::string by;
  std::vector<std::pair<std::optional<std::string>, std::int64_t>> rows;
  std::int64_t total = 0;
  std::optional<CivilDate> first;
  std::optional<CivilDate> last;
};

// The rows' prices, in the currency of the rates.
struct ReportAmounts {
  std::string currency;
  Amounts amounts;
};

// Days, weeks and months in time order; the others largest first, the row
// without a value after those of equal time, then by value.
ReportRows ordered_rows(const Groups& groups, const ReportOptions& options);

// The lines of the format asked for: the table for `screen` (or the line for
// no time), or one "raw" line holding the whole CSV or JSON text.
std::vector<Line> report_lines(const ReportRows& rows, const ReportOptions& options,
                               const ReportAmounts* amounts, const Screen& screen);

std::string running_left_out_warning();
std::string open_left_out_warning(std::int64_t sessions);

}  // namespace quor::front
