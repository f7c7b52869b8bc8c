/*
 * Turns a report's grouped seconds into output lines. ordered_rows copies the groups and sorts
 * them, and report_lines then picks CSV, JSON or a table from the format asked. Each format reads
 * the same ReportRows. When amounts is non-null, each format asks it for the priced cell of each
 * row by key, and for the total. CSV and JSON come back as one "raw" line holding the whole text.
 * The table comes back line by line, and on a terminal it gains a bar column.
 */
#include "report_text.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "common.hpp"
#include "json_text.hpp"
#include "quor/front/texts.hpp"

namespace quor::front {

namespace {

bool by_period(std::string_view by) { return by == "day" || by == "week" || by == "month"; }

std::string time_of(std::int64_t seconds) { return duration_text(std::chrono::seconds(seconds)); }

std::string share_of(std::int64_t seconds, std::int64_t total) {
  // A zero total, as when there are no rows or every row has zero seconds, gives an empty share
  // instead of a division by zero.
  if (total == 0) return "";
  char text[64];
  // Rounds to a whole percent: 2700 of 3600 seconds gives "75%", and 1 of 3 gives "33%".
  std::snprintf(text, sizeof text, "%.0f%%",
                static_cast<double>(100 * seconds) / static_cast<double>(total));
  return text;
}

std::string csv_line(const std::vector<std::string>& fields) {
  std::string line;
  // Commas go between fields only, and each field is quoted as csv_field needs.
  for (size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + csv_field(fields[i]);
  return line + "\n";
}

std::string csv_text(const ReportRows& rows, const ReportAmounts* amounts) {
  std::vector<std::string> header{rows.by, "seconds", "time"};
  // With amounts, each row gains its amount ("no rate" when it has none), the currency and its
  // seconds without a rate.
  if (amounts) header.insert(header.end(), {"amount", "currency", "no_rate_seconds"});
  std::string text = csv_line(header);
  for (const auto& [key, seconds] : rows.rows) {
    // A row without a key is written as an empty first field.
    std::vector<std::string> fields{key.value_or(""), std::to_string(seconds), time_of(seconds)};
    if (amounts) {
      PricedCell cell = amounts->amounts.row(key);
      fields.insert(fields.end(), {cell.amount.value_or("no rate"), amounts->currency,
                                   std::to_string(cell.no_rate_seconds)});
    }
    text += csv_line(fields);
  }
  return text;
}

// An object's members at `indent` spaces, as json.dumps(indent=2) lays them out.
std::string json_block(const std::vector<std::pair<std::string, std::string>>& members,
                       const std::string& indent) {
  // An empty object stays on one line as "{}", as json.dumps writes it.
  if (members.empty()) return "{}";
  std::string out = "{";
  for (size_t i = 0; i < members.size(); ++i) {
    // Each member goes on its own line two spaces past `indent`, with the closing brace back at
    // `indent`: {"a": 1} at indent "  " becomes "{", "    \"a\": 1", "  }".
    out += (i ? ",\n" : "\n") + indent + "  " + json_string(members[i].first) + ": " +
           members[i].second;
  }
  return out + "\n" + indent + "}";
}

std::string json_list(const std::vector<std::string>& items, const std::string& indent) {
  if (items.empty()) return "[]";
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ",\n" : "\n") + indent + "  " + items[i];
  return out + "\n" + indent + "]";
}

std::string json_date(const std::optional<CivilDate>& day) {
  return day ? json_string(day->to_string()) : "null";
}

std::string json_priced(const PricedCell& cell, const std::string& indent) {
  return json_block({{"amount", json_optional(cell.amount)},
                     {"no_rate_seconds", std::to_string(cell.no_rate_seconds)}}, indent);
}

std::string json_text(const ReportRows& rows, const ReportOptions& options,
                      const ReportAmounts* amounts) {
  std::vector<std::string> filters, groups;
  for (const std::string& f : options.filters) filters.push_back(json_string(f));
  for (const auto& [key, seconds] : rows.rows) {
    std::vector<std::pair<std::string, std::string>> group{{rows.by, json_optional(key)},
                                                           {"seconds", std::to_string(seconds)}};
    if (amounts) {
      PricedCell cell = amounts->amounts.row(key);
      group.emplace_back("amount", json_optional(cell.amount));
      group.emplace_back("no_rate_seconds", std::to_string(cell.no_rate_seconds));
    }
    // Groups are laid out at four spaces because they sit inside the "groups" list, which is
    // itself at two.
    groups.push_back(json_block(group, "    "));
  }
  // Member order is fixed; currency and total are appended after groups only when priced.
  std::vector<std::pair<std::string, std::string>> document{
      {"from", json_date(rows.first)}, {"to", json_date(rows.last)},
      {"by", json_string(rows.by)},     {"filters", json_list(filters, "  ")},
      {"total_seconds", std::to_string(rows.total)}, {"groups", json_list(groups, "  ")}};
  if (amounts) {
    document.emplace_back("currency", json_string(amounts->currency));
    document.emplace_back("total", json_priced(amounts->amounts.total(), "  "));
  }
  return json_block(document, "") + "\n";
}

// The table's lines: on a terminal with a bar of each row's share of the largest.
std::vector<std::string> table_of(const ReportRows& rows, const ReportAmounts* amounts,
                                  const Screen& screen) {
  const std::string& by = rows.by;
  bool plain_values = by == "title" || by == "client" || by_period(by);
  std::vector<TableColumn> columns{{by, false, "bold", !plain_values},
                                   {"time", true, "cyan"},
                                   {"share", true}};
  if (amounts) columns.push_back({amounts->currency, true, "magenta"});
  std::int64_t largest = 0;
  // The bar's full length is the largest row, while the share column is of the total.
  for (const auto& row : rows.rows) largest = std::max(largest, row.second);
  TableRows cells;
  for (const auto& [key, seconds] : rows.rows) {
    // A row without a key shows as, for example, "(no client)" when grouped by client.
    cells.push_back({key ? *key : "(no " + by + ")", time_of(seconds),
                     share_of(seconds, rows.total)});
    if (amounts) cells.back().push_back(amounts->amounts.row(key).cell);
  }
  std::vector<std::string> footer{"total", time_of(rows.total), ""};
  if (amounts) footer.push_back(amounts->amounts.total().cell);
  if (screen.terminal) {
    columns.push_back({"", false, "green"});
    for (size_t i = 0; i < cells.size(); ++i) {
      // Rows of 3600 and 1800 seconds get bars of 1.0 and 0.5. A largest of zero gives empty bars
      // instead of a division by zero.
      double share = largest ? static_cast<double>(rows.rows[i].second) / largest : 0.0;
      cells[i].push_back(share_bar(share));
    }
    // The footer gets an empty bar cell, so it has one cell per column.
    footer.emplace_back();
  }
  return table_lines(columns, cells, footer, std::nullopt, screen);
}

}  // namespace

ReportRows ordered_rows(const Groups& groups, const ReportOptions& options) {
  ReportRows out{options.by, {groups.rows.begin(), groups.rows.end()}, groups.total,
                 options.first, options.last};
  auto& rows = out.rows;
  if (by_period(options.by)) {
    // Period keys are compared as text, ascending; a row without a key compares as "" and so comes
    // first.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
      return a.first.value_or("") < b.first.value_or("");
    });
  } else {
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
      // Rows of ("a", 120), (none, 60) and ("b", 60) sort as a, b, none.
      if (a.second != b.second) return a.second > b.second;
      if (a.first.has_value() != b.first.has_value()) return a.first.has_value();
      return a.first.value_or("") < b.first.value_or("");
    });
  }
  return out;
}

std::vector<Line> report_lines(const ReportRows& rows, const ReportOptions& options,
                               const ReportAmounts* amounts, const Screen& screen) {
  // CSV and JSON are written even with no rows, so they still carry their header or document.
  if (options.format == ReportFormat::kCsv) return {{csv_text(rows, amounts), "raw"}};
  if (options.format == ReportFormat::kJson) return {{json_text(rows, options, amounts), "raw"}};
  if (rows.rows.empty()) return {{"No recorded time in this range.", ""}};
  std::vector<Line> lines;
  for (std::string& line : table_of(rows, amounts, screen)) {
    lines.push_back({std::move(line), "", screen.terminal});
  }
  return lines;
}

std::string running_left_out_warning() {
  return "The running session is left out: --running counts it up to now";
}

std::string open_left_out_warning(std::int64_t sessions) {
  // 1 gives "1 open session", 2 gives "2 open sessions".
  return std::to_string(sessions) + " open " + (sessions == 1 ? "session" : "sessions") +
         " left out: only closed time is counted";
}

}  // namespace quor::front
