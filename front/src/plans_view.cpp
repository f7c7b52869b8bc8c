// `quor plans`: the plans in force on a day and what they offer, table by
// table, read from the plan manager alone.
#include "quor/front/plans_view.hpp"

#include <algorithm>

#include "common.hpp"

namespace quor::front {
namespace {

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  // Items are joined with ", ", and an empty list gives an empty cell.
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

void add_table(FrontResult& result, const std::vector<TableColumn>& columns,
               const TableRows& rows, const std::string& title, const Screen& screen) {
  for (std::string& line : table_lines(columns, rows, std::nullopt, title, screen)) {
    result.out.push_back({std::move(line), "", screen.terminal});
  }
}

void add_vocabulary(FrontResult& result, const StartData& data, const Screen& screen) {
  // The vocabulary rows keep this fixed order: role, subject, mode, impact.
  const std::pair<const char*, const std::vector<std::string>*> kinds[] = {
      {"role", &data.roles}, {"subject", &data.subjects}, {"mode", &data.modes},
      {"impact", &data.impacts}};
  TableRows rows;
  for (const auto& [kind, values] : kinds) {
    // Fields with no values get no row, and with none at all the table is omitted.
    if (!values->empty()) rows.push_back({kind, joined(*values)});
  }
  if (rows.empty()) return;
  // An empty line separates each later table from the one before.
  result.out.push_back({"", ""});
  add_table(result, {{"field", false, "bold"}, {"values"}}, rows, "Vocabulary", screen);
}

void add_trackers(FrontResult& result, const TrackerMap& trackers, const Screen& screen) {
  if (trackers.empty()) return;
  TableRows rows;
  for (const auto& [id, name] : trackers) rows.push_back({id, name});
  // Rows sort by tracker id, then name, whatever order the map iterates in.
  std::sort(rows.begin(), rows.end());
  result.out.push_back({"", ""});
  add_table(result, {{"tracker", false, "bold"}, {"name"}}, rows, "Trackers", screen);
}

void add_hints(FrontResult& result, const std::vector<SessionHint>& hints, const Screen& screen) {
  if (hints.empty()) return;
  TableRows rows;
  for (const SessionHint& h : hints) {
    // Fields a hint does not set show as empty cells.
    rows.push_back({h.title, h.role.value_or(""), h.subject.value_or(""), h.mode.value_or(""),
                    h.impact.value_or(""), joined(h.trackers)});
  }
  result.out.push_back({"", ""});
  add_table(result,
            {{"title", false, "bold"}, {"role"}, {"subject"}, {"mode"}, {"impact"}, {"trackers"}},
            rows, "Session hints", screen);
}

}  // namespace

// Lists the plans in force on `date`, then the vocabulary, trackers and session hints from that
// day's start data, each later table only when it has rows.
FrontResult plans(const Workspace& ws, CivilDate date, const Screen& screen) {
  FrontResult result;
  const PlanManager& manager = *ws.plan_manager();
  auto in_force = manager.get_plans(date);
  // A failure to read the plans is returned with whatever result holds so far, which is nothing
  // yet.
  if (!in_force) return failed(std::move(result), in_force.error());
  // With no plans in force only the message is printed and the start data is not read.
  if (in_force->empty()) {
    result.out.push_back({"No plans in force on " + date.to_string() + ".", ""});
    return result;
  }
  auto data = manager.get_start_data(date);
  if (!data) return failed(std::move(result), data.error());
  TableRows rows;
  for (const auto& [source, plan] : *in_force) {
    rows.push_back({source, plan.valid_from.to_string(),
                    plan.valid_until ? plan.valid_until->to_string() : ""});
  }
  add_table(result, {{"source", false, "bold"}, {"from"}, {"until"}}, rows, "Plans", screen);
  add_vocabulary(result, *data, screen);
  add_trackers(result, data->trackers, screen);
  add_hints(result, data->hints, screen);
  return result;
}

}  // namespace quor::front
