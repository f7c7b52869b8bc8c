// The "did you mean" of the command, as
// Python's difflib.get_close_matches finds it (SequenceMatcher's ratio, its
// automatic junk heuristic for long texts included), comparing texts
// character by character (code points) as Python compares str.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quor::front {

// SequenceMatcher(None, a, b).ratio(): twice the matched characters over
// the length of both, in characters.
double similarity(std::string_view a, std::string_view b);

// Up to `n` of `possibilities` whose similarity to `word` is at least
// `cutoff`, best first (ties: the greater text first).
std::vector<std::string> close_matches(std::string_view word,
                                       const std::vector<std::string>& possibilities, size_t n,
                                       double cutoff);

}  // namespace quor::front
