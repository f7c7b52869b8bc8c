// Closed sessions of one day that overlap: a session doubled by a merge, or
// the same hour recorded on two machines. Every total counts such time twice,
// so the commands that total time name those days. Pure computation over
// Log values; safe from any thread.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "quor/models/log.hpp"
#include "quor/utils/filter.hpp"

namespace quor {

// Whether two of the closed sessions overlap. A session only counts when it
// ends after it starts; touching ends (one ends as the next starts) do not
// overlap. Running sessions are ignored.
bool closed_sessions_overlap(std::span<const Session* const> sessions);

// The positions in `logs` (ascending) of the days where two closed sessions
// that pass every filter overlap.
std::vector<std::size_t> days_with_overlaps(std::span<const Log* const> logs,
                                            std::span<const Filter> filters);

}  // namespace quor
