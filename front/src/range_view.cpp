/*
 * Builds the table that week and month print. day_totals sums each day's session time overall
 * under "" and under each --by value. column_groups ranks those values and keeps at most five
 * columns, the smallest folded into "(other)". range_table then makes one row per day with the
 * group cells, the total and a share of the busiest day, adds a footer of sums, and collects the
 * unconfirmed flags of the logs in range.
 */
#include "quor/front/range_view.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "quor/front/texts.hpp"
#include "quor/front/unconfirmed.hpp"
#include "quor/models/report_groups.hpp"

namespace quor::front {
namespace {

// With more than five values, the largest four keep their own columns and the rest share kOther.
constexpr size_t kMaxGroups = 5;
constexpr const char* kOther = "(other)";
// Indexed by the weekday's C encoding, where Sunday is 0.
constexpr std::array<const char*, 7> kShortWeekdays{"Sun", "Mon", "Tue", "Wed",
                                                    "Thu", "Fri", "Sat"};

// A day's time: in total ("") and per value of --by.
using DayTotals = std::map<std::string, Nanos>;

// Without --by the list is empty, and only the day total is counted.
std::vector<std::string> session_groups(const Session& s, const std::optional<std::string>& by) {
  if (!by) return {};
  if (*by == "tracker") {
    std::vector<std::string> unique;
    // Repeated trackers are dropped, so a session counts once per tracker. A session with several
    // trackers counts in each of them, so group cells can add up to more than the day's total.
    for (const std::string& t : s.trackers) {
      if (std::find(unique.begin(), unique.end(), t) == unique.end()) unique.push_back(t);
    }
    if (unique.empty()) unique.push_back("(no tracker)");
    return unique;
  }
  if (*by == "client") return {client_label(s).value_or("(no client)")};
  // Any --by value other than the ones named here reads the impact field.
  const std::optional<std::string>& value = *by == "title"     ? s.title
                                            : *by == "role"    ? s.role
                                            : *by == "subject" ? s.subject
                                            : *by == "mode"    ? s.mode
                                                               : s.impact;
  return {value && !value->empty() ? *value : "(no " + *by + ")"};
}

// A negative span counts as zero. An open session counts up to now only when now is given, and as
// zero otherwise.
Nanos counted(const Session& s, const std::optional<ZonedInstant>& now) {
  if (s.end) return std::max(*s.end - s.start, Nanos(0));
  return now ? std::max(*now - s.start, Nanos(0)) : Nanos(0);
}

std::map<CivilDate, DayTotals> day_totals(std::span<const Log* const> logs, CivilDate first,
                                          CivilDate last, const std::optional<std::string>& by,
                                          CivilDate today, const ZonedInstant& now) {
  std::map<CivilDate, DayTotals> totals;
  // Every day of the range gets a row, even a day with no log.
  for (CivilDate d = first; d <= last; d = d.add_days(1)) totals[d][""] = Nanos(0);
  for (const Log* log : logs) {
    DayTotals& day = totals[log->date()];
    // This ensures the "" total exists, since range_table reads it with at().
    day.try_emplace("", Nanos(0));
    std::optional<ZonedInstant> until;
    if (log->date() == today) until = now;
    for (const Session& s : log->timeline()) {
      Nanos n = counted(s, until);
      day[""] += n;
      for (const std::string& group : session_groups(s, by)) day[group] += n;
    }
  }
  return totals;
}

// The values shown as columns, largest first, and those folded into kOther.
std::pair<std::vector<std::string>, std::set<std::string>> column_groups(
    const std::map<CivilDate, DayTotals>& totals) {
  std::map<std::string, Nanos> overall;
  for (const auto& [date, day] : totals) {
    for (const auto& [group, n] : day) {
      if (!group.empty() && n > Nanos(0)) overall[group] += n;
    }
  }
  std::vector<std::string> ranked;
  for (const auto& entry : overall) ranked.push_back(entry.first);
  // A stable sort over the map's alphabetical order means that groups with equal time stay
  // alphabetical.
  std::stable_sort(ranked.begin(), ranked.end(), [&](const std::string& a, const std::string& b) {
    return overall[a] > overall[b];
  });
  if (ranked.size() <= kMaxGroups) return {ranked, {}};
  // For example, with seven values the top four keep their columns, the other three are folded,
  // and kOther becomes the fifth column.
  std::set<std::string> folded(ranked.begin() + kMaxGroups - 1, ranked.end());
  ranked.resize(kMaxGroups - 1);
  ranked.push_back(kOther);
  return {ranked, folded};
}

// A zero group cell is left blank, while the day totals are always printed.
std::string shown(Nanos n) { return n != Nanos(0) ? duration_text(n) : ""; }

std::string day_label(CivilDate date) {
  return std::string(kShortWeekdays[date::weekday(date.days()).c_encoding()]) + " " +
         date.to_string();
}

}  // namespace

RangeTable range_table(std::span<const Log* const> logs, CivilDate first, CivilDate last,
                       const std::optional<std::string>& by, CivilDate today,
                       const ZonedInstant& now) {
  auto totals = day_totals(logs, first, last, by, today, now);
  RangeTable table;
  std::set<std::string> folded;
  if (by) std::tie(table.groups, folded) = column_groups(totals);
  bool folding = !folded.empty();
  auto cells = [&](const DayTotals& day) {
    std::vector<Nanos> out;
    for (size_t i = 0; i < table.groups.size(); ++i) {
      Nanos n{0};
      // When folding, the last column sums every folded group of the day.
      if (folding && i + 1 == table.groups.size()) {
        for (const auto& [group, s] : day) n += folded.contains(group) ? s : Nanos(0);
      } else if (auto found = day.find(table.groups[i]); found != day.end()) {
        n = found->second;
      }
      out.push_back(n);
    }
    return out;
  };
  Nanos largest{0}, whole{0};
  // The busiest day's total is the denominator for the bars. That day gets 1.0, and every share is
  // 0 when no time was counted at all.
  for (const auto& [date, day] : totals) largest = std::max(largest, day.at(""));
  std::vector<Nanos> sums(table.groups.size(), Nanos(0));
  for (const auto& [date, day] : totals) {
    std::vector<std::string> row{day_label(date)};
    std::vector<Nanos> values = cells(day);
    for (size_t i = 0; i < values.size(); ++i) {
      row.push_back(shown(values[i]));
      sums[i] += values[i];
    }
    Nanos total = day.at("");
    row.push_back(duration_text(total));
    whole += total;
    table.rows.push_back(std::move(row));
    table.shares.push_back(largest > Nanos(0) ? std::chrono::duration<double>(total) /
                                                    std::chrono::duration<double>(largest)
                                              : 0.0);
  }
  table.footer.push_back("total");
  for (Nanos n : sums) table.footer.push_back(shown(n));
  table.footer.push_back(duration_text(whole));
  for (const Log* log : logs) {
    // Logs outside [first, last] contribute no unconfirmed flags.
    if (log->date() < first || log->date() > last) continue;
    for (const UnconfirmedRow& row : unconfirmed_rows(*log)) {
      table.unconfirmed.push_back(unconfirmed_flag(row));
    }
  }
  return table;
}

}  // namespace quor::front
