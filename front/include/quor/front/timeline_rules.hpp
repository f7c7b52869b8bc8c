// The rules of a day's timeline, in one place for every command: when two
// sessions overlap, how much time a total then counts twice, which session
// may be running, which run backwards, and which sessions of a timesheet
// bill an hour that another session of the day bills too.
//
// The changes (track, the corrections, import) refuse what breaks them,
// `check` and `edit` name it, the views and reports warn of it, and the
// timesheets refuse to compile or send a day that bills an hour twice.
//
// Pure functions of plain values: no I/O, no clock (the instant a running
// session counts to is given), safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quor/models/log.hpp"
#include "quor/utils/filter.hpp"

namespace quor::front {

// Where a session ends for the overlap rule: its end, or `now` while it
// runs; nullopt for a running session when no `now` is given (it is then
// left out).
std::optional<ZonedInstant> reach(const Session& s, const std::optional<ZonedInstant>& now);

// Whether `a` and `b` overlap: each starts before the other ends. A session
// ending at or before its start covers no time and overlaps nothing; ends
// that touch (one ends as the next starts) do not overlap.
bool sessions_overlap(const Session& a, const Session& b, const std::optional<ZonedInstant>& now);

// Two overlapping sessions, by their positions in the sequence given.
struct OverlapPair {
  std::size_t first;   // the one that starts first (of equal starts, the earlier position)
  std::size_t second;
  bool operator==(const OverlapPair&) const = default;
};
// Every overlapping pair, ordered by the first's start, then the second's.
std::vector<OverlapPair> overlapping_pairs(std::span<const Session> sessions,
                                           const std::optional<ZonedInstant>& now);
// How much a sum of the sessions' lengths counts beyond the time they cover.
Nanos counted_twice(std::span<const Session> sessions, const std::optional<ZonedInstant>& now);

// "2 sessions overlap, 0:30 counted twice" for the sessions, or nullopt
// when none overlap (texts.hpp has the words).
std::optional<std::string> overlap_summary_of(std::span<const Session> sessions,
                                              const std::optional<ZonedInstant>& now);

// Whether two closed sessions overlap (running ones are left out).
bool closed_sessions_overlap(std::span<const Session* const> sessions);
// The positions in `logs` (ascending) of the days where two closed sessions
// that pass every filter overlap.
std::vector<std::size_t> days_with_overlaps(std::span<const Log* const> logs,
                                            std::span<const Filter> filters);

// At most one session of a day runs, and it is the one that starts last.
struct RunningRule {
  std::vector<std::size_t> running;  // positions of the sessions without an end
  bool several() const { return running.size() > 1; }
  bool misplaced = false;  // one runs, but another starts after it
};
RunningRule running_rule(std::span<const Session> sessions);

// The positions of closed sessions that end before they start.
std::vector<std::size_t> backwards(std::span<const Session> sessions);

// What a timesheet of the day would bill twice: every pair of its own
// sessions that overlap, and every session of it that overlaps a session of
// the day it does not hold (another client's, or one without a client).
// `sheet` are the timesheet's sessions, `day` all of the day's; a session of
// the day is the sheet's own when it has the same times and title (each
// matched once, so a doubled session still counts). Running sessions are
// left out: a timesheet refuses them on their own.
struct BilledTwice {
  Session first;
  Session second;
};
std::vector<BilledTwice> billed_twice(std::span<const Session> sheet,
                                      std::span<const Session> day);

// Whether two sessions bill their time to different clients: they name
// different clients, or one names a client and the other none. Two sessions
// without a client bill nothing.
bool bill_different_clients(const Session& a, const Session& b);
// Every pair of a day's closed sessions that overlap and bill that time to
// different clients, ordered by the first's start.
std::vector<BilledTwice> billed_to_two_clients(std::span<const Session> day);

}  // namespace quor::front
