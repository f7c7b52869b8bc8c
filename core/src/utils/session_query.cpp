/*
 * Sums session durations over daily logs, grouped by the values the filters read from each
 * session. Logs dated outside the optional range are skipped. Within a log, each finished session
 * that passes all filters adds its length to the total keyed by its field values, in filter order.
 * Both overloads reuse one key buffer for every session.
 */
#include "quor/utils/session_query.hpp"

#include <algorithm>
#include <functional>

namespace quor {
namespace {

bool in_range(CivilDate date, const std::optional<CivilDate>& from,
              const std::optional<CivilDate>& to) {
  // Both bounds are inclusive, and an absent bound leaves that side open.
  return (!from || date >= *from) && (!to || date <= *to);
}

}  // namespace

size_t QueryKeyHash::operator()(const QueryKey& key) const {
  size_t seed = key.size();
  for (const auto& part : key) {
    seed ^= std::hash<std::string>{}(part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  }
  return seed;
}

namespace {

void add_log(QueryResult& totals, QueryKey& key, const Log& log, std::span<const Filter> filters) {
  for (const auto& session : log.timeline()) {
    // Open sessions and those ending before they start add nothing.
    if (!session.end || *session.end < session.start) continue;
    bool selected = std::all_of(filters.begin(), filters.end(),
                                [&](const Filter& f) { return f.matches(session); });
    if (!selected) continue;
    key.clear();
    for (const auto& f : filters) key.push_back(*filter_field_value(session, f.field()));
    // With no filters the key is empty, so all selected time lands in one total.
    totals[key] += *session.end - session.start;
  }
}

}  // namespace

QueryResult query_sessions(std::span<const Log> logs, std::span<const Filter> filters,
                           std::optional<CivilDate> from, std::optional<CivilDate> to) {
  QueryResult totals;
  QueryKey key;
  for (const auto& log : logs) {
    if (in_range(log.date(), from, to)) add_log(totals, key, log, filters);
  }
  return totals;
}

QueryResult query_sessions(std::span<const Log* const> logs, std::span<const Filter> filters,
                           std::optional<CivilDate> from, std::optional<CivilDate> to) {
  QueryResult totals;
  QueryKey key;
  for (const Log* log : logs) {
    if (in_range(log->date(), from, to)) add_log(totals, key, *log, filters);
  }
  return totals;
}

}  // namespace quor
