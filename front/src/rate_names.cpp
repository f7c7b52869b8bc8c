// The names a rates key may give: the clients and qualified roles of every
// plan file, the remotes and the plans they name, and, only when those leave
// a key unknown, the clients and qualified roles of the sessions asked for.
// A key that names none of them is refused with the closest known name.
#include <set>

#include "quor/front/close_matches.hpp"
#include "quor/front/rates.hpp"
#include "quor/models/plan.hpp"
#include "quor/models/remote.hpp"
#include "quor/models/report_groups.hpp"
#include "quor/utils/toml_plain.hpp"

namespace quor::front {

namespace {

// The first day of a plan file named "{source}.{YYYYMMDD}.toml".
std::optional<CivilDate> plan_file_day(const std::string& name) {
  constexpr std::string_view kToml = ".toml";
  if (name.size() < 15 || !name.ends_with(kToml)) return std::nullopt;
  std::string digits = name.substr(name.size() - 13, 8);
  if (name[name.size() - 14] != '.' ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return CivilDate::parse(digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6));
}

void add_plans(const Workspace& ws, std::set<std::string>& known) {
  auto names = ws.storage()->list_file_names(ws.storage()->plan_dir(), "*");
  if (!names) return;
  std::set<CivilDate> days;
  for (const std::string& name : *names) {
    if (auto day = plan_file_day(name)) days.insert(*day);
  }
  for (CivilDate day : days) {
    auto plans = ws.plan_manager()->get_plans(day);
    if (!plans) continue;  // a plan that does not read is check's to name
    for (const auto& [source, plan] : *plans) {
      known.insert(source);
      for (const std::string& role : plan.roles) {
        known.insert(role.find(':') != std::string::npos ? role : qualify(source, role));
      }
    }
  }
}

// Every remote, or none when one does not read (check names it).
void add_remotes(const Workspace& ws, std::set<std::string>& known) {
  const auto& storage = ws.storage();
  auto files = storage->list_files(storage->remotes_dir(), "*.toml");
  if (!files) return;
  std::set<std::string> found;
  for (const auto& file : *files) {
    auto text = storage->read_string(file);
    if (!text) return;
    auto remote = Remote::from_toml(*text);
    if (!remote) return;
    found.insert(remote->id);
    if (auto plan = toml_string(remote->connection, "plan")) found.insert(*plan);
  }
  known.insert(found.begin(), found.end());
}

bool all_known(const Rates& rates, const std::set<std::string>& known) {
  for (const auto& [key, name] : rates.keys()) {
    if (!known.contains(key)) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> unknown_rate_keys(const Workspace& ws, const Rates& rates,
                                           const SessionsOf& sessions) {
  std::set<std::string> known;
  add_plans(ws, known);
  add_remotes(ws, known);
  if (all_known(rates, known)) return {};
  for (const Session& s : sessions()) {
    for (std::string& client : named_clients(s)) known.insert(std::move(client));
    if (s.role && s.role->find(':') != std::string::npos) known.insert(*s.role);
  }
  std::vector<std::string> possible(known.begin(), known.end());
  std::vector<std::string> lines;
  for (const auto& [key, name] : rates.keys()) {
    if (known.contains(key)) continue;
    std::vector<std::string> close = close_matches(key, possible, 1, 0.6);
    std::string hint = close.empty() ? "" : ": did you mean '" + close.front() + "'?";
    lines.push_back(rates.path + ": " + name + " names no client or role of this ledger" + hint);
  }
  return lines;
}

Result<Rates> checked_rates(const Workspace& ws, Rates rates, const SessionsOf& sessions) {
  std::vector<std::string> lines = unknown_rate_keys(ws, rates, sessions);
  if (lines.empty()) return rates;
  std::string said;
  for (const std::string& line : lines) said += (said.empty() ? "" : "; ") + line;
  return std::unexpected(
      Error(ErrorCode::invalid_input, said + " (its time would be priced at another rate)"));
}

}  // namespace quor::front
