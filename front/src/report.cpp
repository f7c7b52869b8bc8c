// `quor report`: the rates read first when amounts are asked for, the days
// of the range read (those that do not read named at the end), the filters
// read over them, the rows counted and priced, then the lines of report_text
// and the warnings of what the totals leave out.
#include "quor/front/report.hpp"

#include <algorithm>
#include <variant>

#include "common.hpp"
#include "range_days.hpp"
#include "report_text.hpp"
#include "running.hpp"
#include "quor/front/pricing.hpp"
#include "quor/front/rates.hpp"
#include "quor/front/selection.hpp"
#include "quor/front/texts.hpp"
#include "quor/front/timeline_rules.hpp"
#include "quor/front/unconfirmed.hpp"

namespace quor::front {

namespace {

// Today's running session ended now, so that it counts.
Status count_running(std::vector<Log>& logs, const ZonedInstant& now) {
  CivilDate today = now.local_date();
  for (Log& log : logs) {
    if (log.date() != today || log.active_session() == nullptr) continue;
    auto stopped = log.stop_active_session(now);
    if (!stopped) return std::unexpected(stopped.error());
    log = std::move(*stopped);
  }
  return {};
}

// Everything the rows and warnings are made of.
struct Counting {
  RangeDays days;
  Selection selection;
  // Each day with only the sessions the client and tracker filters pass:
  // `counted` points into `days` without such filters, else into `kept`.
  std::vector<Log> kept;
  std::vector<const Log*> counted;
  GroupBy by = GroupBy::kTitle;
};

// The days read and the filters over them; a handover result (with the
// filter's refusal as its failure) when a filter does not read.
std::variant<Counting, FrontResult> counting(const Workspace& ws, const ZonedInstant& now,
                                             const ReportOptions& options) {
  Counting c;
  auto by = group_by_from_name(options.by);
  if (!by) {
    return failed(FrontResult{}, Error(ErrorCode::invalid_input, "no grouping " + options.by));
  }
  c.by = *by;
  auto days = read_range_days(ws, options.first, options.last);
  if (!days) return failed(FrontResult{}, days.error());
  c.days = std::move(*days);
  if (options.running) {
    if (Status counted = count_running(c.days.logs, now); !counted) {
      return failed(FrontResult{}, counted.error());
    }
  }
  auto selection = read_selection(options.filters, pointers(c.days.logs));
  if (!selection) {
    FrontResult refused = failed(FrontResult{}, selection.error());
    refused.handover = true;  // a usage error: the command words it with its usage
    return refused;
  }
  c.selection = std::move(*selection);
  if (c.selection.own.empty()) {
    c.counted = pointers(c.days.logs);
    return c;
  }
  Selection own{{}, c.selection.own, {}};
  for (const Log& log : c.days.logs) c.kept.push_back(selected(log, own));
  c.counted = pointers(c.kept);
  return c;
}

// One line per day whose counted sessions overlap.
void warn_overlaps(const Counting& c, std::vector<std::string>& err) {
  const auto& logs = c.counted;
  for (size_t i : days_with_overlaps(logs, c.selection.filters)) {
    std::vector<Session> counted;
    for (const Session& s : logs[i]->timeline()) {
      bool passes = std::all_of(c.selection.filters.begin(), c.selection.filters.end(),
                                [&](const Filter& f) { return f.matches(s); });
      if (s.end && *s.end >= s.start && passes) counted.push_back(s);
    }
    if (auto summary = overlap_summary_of(counted, std::nullopt)) {
      err.push_back(overlap_day_warning(logs[i]->date(), *summary));
    }
  }
}

// One line per pair of sessions, on a day the report counts, whose time two
// clients (or a client and no client) are billed for.
void warn_billed_twice(const Counting& c, std::vector<std::string>& err) {
  for (size_t i = 0; i < c.days.logs.size(); ++i) {
    const auto& kept = c.counted[i]->timeline();
    if (std::none_of(kept.begin(), kept.end(), [](const Session& s) { return s.end; })) continue;
    CivilDate day = c.days.logs[i].date();
    for (const BilledTwice& pair : billed_to_two_clients(c.days.logs[i].timeline())) {
      err.push_back(day.to_string() + ": " + billed_twice_problem(pair.first, pair.second) +
                    "; quor day " + day.to_string());
    }
  }
}

// The sessions still open in the range, whose time no total holds: today's
// running one, then those left open, then each left open on an earlier day.
Status warn_left_out(const Workspace& ws, const ZonedInstant& now, const Counting& c,
                     std::vector<std::string>& err) {
  CivilDate today = now.local_date();
  std::vector<Log> open;
  for (const Log& log : c.days.logs) {
    if (!log.is_closed()) open.push_back(log);
  }
  bool running = std::any_of(open.begin(), open.end(), [&](const Log& log) {
    return log.date() == today && log.active_session() != nullptr;
  });
  if (running) err.push_back(running_left_out_warning());
  std::int64_t open_sessions = 0;
  for (const Log& log : open) {
    open_sessions += std::count_if(log.timeline().begin(), log.timeline().end(),
                                   [](const Session& s) { return !s.end; });
  }
  if (open_sessions - running > 0) err.push_back(open_left_out_warning(open_sessions - running));
  auto found = forgotten_in(ws, open, today);
  if (!found) return std::unexpected(found.error());
  for (const Piece& p : *found) err.push_back(forgotten_warning(p.day, p.session));
  return {};
}

// The rates of rates.toml, read before anything else is; none without amounts.
Result<std::optional<Rates>> rates_of(const Workspace& ws, const ReportOptions& options) {
  if (!options.amounts) return std::nullopt;
  std::string path = rates_path(ws);
  if (!options.rates_text) return std::unexpected(no_rates_error(path));
  return QUOR_TRY(parse_rates(path, *options.rates_text));
}

// Each counted session priced in its rows at the rate in force on its day,
// once its keys are known to name the ledger's clients and roles.
Result<ReportAmounts> priced(const Workspace& ws, const Counting& c, Rates rates) {
  auto sessions = [&c] {
    std::vector<Session> all;
    for (const Log& log : c.days.logs) {
      all.insert(all.end(), log.timeline().begin(), log.timeline().end());
    }
    return all;
  };
  Rates checked = QUOR_TRY(checked_rates(ws, std::move(rates), sessions));
  ReportAmounts out{checked.currency, Amounts(checked.minor_digits)};
  for (const Log* log : c.counted) {
    for (const Session& s : log->timeline()) {
      auto found = session_rows(*log, s, c.selection.filters, c.by);
      if (!found || found->rows.empty()) continue;
      out.amounts.add(found->rows, found->seconds, checked.rate_of(s, log->date()));
    }
  }
  return out;
}

}  // namespace

FrontResult report(const Workspace& ws, const ZonedInstant& now, const ReportOptions& options,
                   const Screen& screen) {
  auto rates = rates_of(ws, options);
  if (!rates) return failed(FrontResult{}, rates.error());
  auto made = counting(ws, now, options);
  if (auto* done = std::get_if<FrontResult>(&made)) return std::move(*done);
  const Counting& c = std::get<Counting>(made);
  std::optional<ReportAmounts> amounts;
  if (*rates) {
    auto prices = priced(ws, c, std::move(**rates));
    if (!prices) return failed(FrontResult{}, prices.error());
    amounts = std::move(*prices);
  }
  FrontResult result;
  result.err = c.selection.notes;
  Groups groups = group_seconds(c.counted, c.selection.filters, c.by);
  ReportRows rows = ordered_rows(groups, options);
  result.out = report_lines(rows, options, amounts ? &*amounts : nullptr, screen);
  warn_overlaps(c, result.err);
  if (options.amounts) warn_billed_twice(c, result.err);
  // Counted, though the next start most likely ended a stop forgotten.
  for (const Log& log : c.days.logs) {
    for (const UnconfirmedRow& row : unconfirmed_rows(log)) {
      result.err.push_back(unconfirmed_flag(row));
    }
  }
  if (Status said = warn_left_out(ws, now, c, result.err); !said) {
    return failed(std::move(result), said.error());
  }
  if (auto too_long = long_running_warnings(ws, now)) {
    result.err.insert(result.err.end(), too_long->begin(), too_long->end());
  }
  if (!c.days.unreadable.empty()) result.failure = incomplete(c.days.unreadable);
  return result;
}

}  // namespace quor::front
