/*
 * Checks whether the closed sessions of a day log that pass every filter overlap in time.
 * `days_with_overlaps` collects each log's closed, matching sessions and hands them to
 * `closed_sessions_overlap`, which sorts their spans by start and sweeps them once while tracking
 * the furthest end reached.
 */
#include "quor/models/overlaps.hpp"

#include <algorithm>
#include <utility>

namespace quor {

bool closed_sessions_overlap(std::span<const Session* const> sessions) {
  std::vector<std::pair<Instant, Instant>> spans;
  spans.reserve(sessions.size());
  for (const Session* s : sessions) {
    // Sessions with no end, or with zero or negative length, are dropped, so they never count as
    // overlapping.
    if (s->end && s->end->instant() > s->start.instant()) {
      spans.emplace_back(s->start.instant(), s->end->instant());
    }
  }
  if (spans.size() < 2) return false;
  std::sort(spans.begin(), spans.end());
  // Sorted by start, a session overlaps an earlier one exactly when it starts
  // before the furthest end seen so far.
  Instant reach = spans.front().second;
  for (size_t i = 1; i < spans.size(); ++i) {
    // The comparison is strict, so spans that only touch do not overlap: 9:00-10:00 and
    // 10:00-11:00 give false, while 9:00-10:00 and 9:30-11:00 give true.
    if (spans[i].first < reach) return true;
    reach = std::max(reach, spans[i].second);
  }
  return false;
}

std::vector<std::size_t> days_with_overlaps(std::span<const Log* const> logs,
                                            std::span<const Filter> filters) {
  std::vector<std::size_t> found;
  std::vector<const Session*> chosen;
  for (size_t i = 0; i < logs.size(); ++i) {
    chosen.clear();
    for (const Session& s : logs[i]->timeline()) {
      if (s.is_open()) continue;
      // With no filters, `all_of` over an empty range is true, so every closed session is chosen.
      if (std::all_of(filters.begin(), filters.end(),
                      [&](const Filter& f) { return f.matches(s); })) {
        chosen.push_back(&s);
      }
    }
    // `found` holds indexes into `logs`, in increasing order, not dates.
    if (closed_sessions_overlap(chosen)) found.push_back(i);
  }
  return found;
}

}  // namespace quor
