/*
 * Measures how a day's sessions overlap in time, an open session reaching to `now` where one is
 * given. spans_of turns each session that covers time into a span remembering its index, sorted by
 * start, and pairs_of, counted_twice and closed_sessions_overlap each sweep that sorted list.
 * running_rule, backwards, billed_twice and billed_to_two_clients build the checks on open
 * sessions, reversed times, timesheets and client labels from it.
 */
#include "quor/front/timeline_rules.hpp"

#include <algorithm>
#include <utility>

#include "quor/models/report_groups.hpp"

namespace quor::front {

namespace {

// A session that covers time: [start, end) with end after start.
struct Span {
  Instant start;
  Instant end;
  // Index of the session in the list given to spans_of, so results can point back at it.
  std::size_t position;
};

// The sessions that cover time, ordered by start then end (stable: equal
// spans keep their order).
std::vector<Span> spans_of(std::span<const Session> sessions,
                           const std::optional<ZonedInstant>& now) {
  std::vector<Span> spans;
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    auto end = reach(sessions[i], now);
    // An open session with no `now`, or one that is zero-length or backwards, covers no time and
    // is dropped.
    if (end && end->instant() > sessions[i].start.instant()) {
      spans.push_back({sessions[i].start.instant(), end->instant(), i});
    }
  }
  std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    return std::pair(a.start, a.end) < std::pair(b.start, b.end);
  });
  return spans;
}

std::vector<OverlapPair> pairs_of(const std::vector<Span>& spans) {
  std::vector<OverlapPair> pairs;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    // Sorted by start: the later ones that start before this one ends.
    for (std::size_t j = i + 1; j < spans.size() && spans[j].start < spans[i].end; ++j) {
      pairs.push_back({spans[i].position, spans[j].position});
    }
  }
  return pairs;
}

bool same_times_and_title(const Session& a, const Session& b) {
  return a.start == b.start && a.end == b.end && a.title == b.title;
}

}  // namespace

std::optional<ZonedInstant> reach(const Session& s, const std::optional<ZonedInstant>& now) {
  return s.end ? s.end : now;
}

bool sessions_overlap(const Session& a, const Session& b, const std::optional<ZonedInstant>& now) {
  auto a_end = reach(a, now);
  auto b_end = reach(b, now);
  if (!a_end || !b_end) return false;
  if (*a_end <= a.start || *b_end <= b.start) return false;
  // With a from 9:00 to 10:00 and b open from 9:30 at now 9:45, b reaches 9:45 and the two
  // overlap; a zero-length session never overlaps anything.
  return a.start < *b_end && b.start < *a_end;
}

std::vector<OverlapPair> overlapping_pairs(std::span<const Session> sessions,
                                           const std::optional<ZonedInstant>& now) {
  return pairs_of(spans_of(sessions, now));
}

// Total span length minus the length of their union. For 9-11 and 10-12 the sum is 4h, the union
// grows 2h then 1h past the furthest end 11, so 1h is counted twice; a span inside an earlier one
// adds nothing to the union.
Nanos counted_twice(std::span<const Session> sessions, const std::optional<ZonedInstant>& now) {
  Nanos summed{0};
  Nanos covered{0};
  std::optional<Instant> furthest;
  for (const Span& s : spans_of(sessions, now)) {
    summed += s.end - s.start;
    if (!furthest || s.start >= *furthest) {
      covered += s.end - s.start;
      furthest = s.end;
    } else if (s.end > *furthest) {
      covered += s.end - *furthest;
      furthest = s.end;
    }
  }
  return summed - covered;
}

bool closed_sessions_overlap(std::span<const Session* const> sessions) {
  std::vector<Session> closed;
  closed.reserve(sessions.size());
  for (const Session* s : sessions) {
    if (s->end) closed.push_back(*s);
  }
  auto spans = spans_of(closed, std::nullopt);
  // Sorted by start, a session overlaps an earlier one exactly when it
  // starts before the furthest end seen so far.
  for (std::size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].start < spans[i - 1].end) return true;
    // Carrying the furthest end forward into this span lets the next comparison use it; spans is a
    // local copy.
    spans[i].end = std::max(spans[i].end, spans[i - 1].end);
  }
  return false;
}

// Indices of the logs whose closed sessions passing every filter overlap; with no filters every
// closed session is weighed.
std::vector<std::size_t> days_with_overlaps(std::span<const Log* const> logs,
                                            std::span<const Filter> filters) {
  std::vector<std::size_t> found;
  std::vector<const Session*> chosen;
  for (std::size_t i = 0; i < logs.size(); ++i) {
    chosen.clear();
    for (const Session& s : logs[i]->timeline()) {
      if (s.is_open()) continue;
      if (std::all_of(filters.begin(), filters.end(),
                      [&](const Filter& f) { return f.matches(s); })) {
        chosen.push_back(&s);
      }
    }
    if (closed_sessions_overlap(chosen)) found.push_back(i);
  }
  return found;
}

RunningRule running_rule(std::span<const Session> sessions) {
  RunningRule rule;
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    if (sessions[i].is_open()) rule.running.push_back(i);
  }
  // misplaced is worked out only for exactly one running session; with none or several it keeps
  // its default.
  if (rule.running.size() != 1) return rule;
  const Session& running = sessions[rule.running.front()];
  rule.misplaced = std::any_of(sessions.begin(), sessions.end(), [&](const Session& s) {
    // A session starting at the same instant as the running one does not make it misplaced.
    return &s != &running && s.start > running.start;
  });
  return rule;
}

std::vector<std::size_t> backwards(std::span<const Session> sessions) {
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    if (sessions[i].end && *sessions[i].end < sessions[i].start) found.push_back(i);
  }
  return found;
}

std::vector<BilledTwice> billed_twice(std::span<const Session> sheet,
                                      std::span<const Session> day) {
  // The sessions of the day the timesheet does not hold, each of the
  // sheet's matched to one of the day's at most.
  std::vector<bool> held(day.size(), false);
  for (const Session& own : sheet) {
    for (std::size_t i = 0; i < day.size(); ++i) {
      // Each sheet session claims the first unclaimed day session with the same start, end and
      // title, so two identical sheet entries need two day entries to be matched.
      if (!held[i] && same_times_and_title(own, day[i])) {
        held[i] = true;
        break;
      }
    }
  }
  // Sheet sessions first, then the unmatched day ones: positions below sheet.size() are the
  // sheet's.
  std::vector<Session> all(sheet.begin(), sheet.end());
  for (std::size_t i = 0; i < day.size(); ++i) {
    if (!held[i]) all.push_back(day[i]);
  }
  std::vector<BilledTwice> found;
  for (const OverlapPair& pair : overlapping_pairs(all, std::nullopt)) {
    // A pair of two sessions the timesheet does not hold bills nothing here.
    if (pair.first >= sheet.size() && pair.second >= sheet.size()) continue;
    // At least one of the pair is the sheet's; overlaps within the sheet are reported too.
    found.push_back({all[pair.first], all[pair.second]});
  }
  return found;
}

bool bill_different_clients(const Session& a, const Session& b) {
  auto first = client_label(a);
  auto second = client_label(b);
  // Different only if at least one has a label: a labelled and an unlabelled session differ, two
  // unlabelled never do.
  return (first || second) && first != second;
}

std::vector<BilledTwice> billed_to_two_clients(std::span<const Session> day) {
  std::vector<BilledTwice> found;
  for (const OverlapPair& pair : overlapping_pairs(day, std::nullopt)) {
    if (bill_different_clients(day[pair.first], day[pair.second])) {
      found.push_back({day[pair.first], day[pair.second]});
    }
  }
  return found;
}

}  // namespace quor::front
