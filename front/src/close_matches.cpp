#include "quor/front/close_matches.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <tuple>
#include <unordered_map>

#include "quor/utils/python_text.hpp"

namespace quor::front {

namespace {

// Texts are compared character by character, as Python compares str.
using Text = std::u32string;
using Positions = std::unordered_map<char32_t, std::vector<size_t>>;

// Where each character occurs in b, without those the junk heuristic drops
// (in a text of 200 or more, those making up more than 1% of it).
Positions positions_in(const Text& b) {
  Positions where;
  for (size_t j = 0; j < b.size(); ++j) where[b[j]].push_back(j);
  if (b.size() >= 200) {
    size_t most = b.size() / 100 + 1;
    for (auto& [_, list] : where) {
      if (list.size() > most) list.clear();
    }
  }
  return where;
}

struct Block {
  size_t i, j, size;
};

// The longest common block of a[alo, ahi) and b[blo, bhi), earliest in a,
// then in b; extended over equal characters the heuristic dropped.
Block longest_match(const Text& a, const Text& b, const Positions& where, size_t alo, size_t ahi,
                    size_t blo, size_t bhi) {
  static const std::vector<size_t> kNowhere;
  Block best{alo, blo, 0};
  std::map<size_t, size_t> run_ending_at;  // j -> length of the match ending at b[j]
  for (size_t i = alo; i < ahi; ++i) {
    std::map<size_t, size_t> next;
    auto found = where.find(a[i]);
    for (size_t j : found == where.end() ? kNowhere : found->second) {
      if (j < blo) continue;
      if (j >= bhi) break;
      auto before = j > 0 ? run_ending_at.find(j - 1) : run_ending_at.end();
      size_t k = (before == run_ending_at.end() ? 0 : before->second) + 1;
      next[j] = k;
      if (k > best.size) best = {i - k + 1, j - k + 1, k};
    }
    run_ending_at = std::move(next);
  }
  while (best.i > alo && best.j > blo && a[best.i - 1] == b[best.j - 1]) {
    --best.i, --best.j, ++best.size;
  }
  while (best.i + best.size < ahi && best.j + best.size < bhi &&
         a[best.i + best.size] == b[best.j + best.size]) {
    ++best.size;
  }
  return best;
}

size_t matched(const Text& a, const Text& b) {
  auto where = positions_in(b);
  size_t total = 0;
  std::vector<std::array<size_t, 4>> queue{{0, a.size(), 0, b.size()}};
  while (!queue.empty()) {
    auto [alo, ahi, blo, bhi] = queue.back();
    queue.pop_back();
    Block x = longest_match(a, b, where, alo, ahi, blo, bhi);
    if (x.size == 0) continue;
    total += x.size;
    if (alo < x.i && blo < x.j) queue.push_back({alo, x.i, blo, x.j});
    if (x.i + x.size < ahi && x.j + x.size < bhi) {
      queue.push_back({x.i + x.size, ahi, x.j + x.size, bhi});
    }
  }
  return total;
}

double ratio(const Text& a, const Text& b) {
  if (a.empty() && b.empty()) return 1.0;
  return 2.0 * static_cast<double>(matched(a, b)) / static_cast<double>(a.size() + b.size());
}

}  // namespace

double similarity(std::string_view a, std::string_view b) {
  return ratio(code_points(a), code_points(b));
}

std::vector<std::string> close_matches(std::string_view word,
                                       const std::vector<std::string>& possibilities, size_t n,
                                       double cutoff) {
  std::vector<std::pair<double, std::string>> scored;
  Text typed = code_points(word);
  for (const auto& x : possibilities) {
    double score = ratio(code_points(x), typed);
    if (score >= cutoff) scored.emplace_back(score, x);
  }
  std::sort(scored.begin(), scored.end(), std::greater<>());
  std::vector<std::string> out;
  for (size_t k = 0; k < scored.size() && k < n; ++k) out.push_back(scored[k].second);
  return out;
}

}  // namespace quor::front
