// The three-way merge of a day: the input holds up to three log files
// separated by lines "%%" (base, ours, theirs; a missing part repeats the
// one before it). For any three valid logs of one day the merge succeeds,
// writes a log file that reads back, keeps every session that the other side
// did not remove, and merging a log with itself (or two equal sides) gives
// that log back.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "quor/models/log_merge.hpp"

namespace {

std::vector<std::string_view> parts(std::string_view text) {
  std::vector<std::string_view> out;
  while (out.size() < 2) {
    auto cut = text.find("\n%%\n");
    if (cut == std::string_view::npos) break;
    out.push_back(text.substr(0, cut));
    text.remove_prefix(cut + 4);
  }
  out.push_back(text);
  while (out.size() < 3) out.push_back(out.back());
  return out;
}

std::vector<quor::Session> by_start(std::vector<quor::Session> timeline) {
  std::stable_sort(timeline.begin(), timeline.end(),
                   [](const auto& a, const auto& b) { return a.start < b.start; });
  return timeline;
}

bool has_start(const quor::Log& log, const quor::Session& s) {
  return std::any_of(log.timeline().begin(), log.timeline().end(),
                     [&](const quor::Session& k) { return k.start == s.start; });
}

bool unchanged_in(const quor::Log& log, const quor::Session& s) {
  return std::any_of(log.timeline().begin(), log.timeline().end(),
                     [&](const quor::Session& k) { return k == s; });
}

void check_nothing_lost(const quor::Log& base, const quor::Log& side, const quor::Log& other,
                        const quor::Log& merged) {
  for (const auto& s : side.timeline()) {
    bool removed_by_other = unchanged_in(base, s) && !has_start(other, s);
    if (!removed_by_other) quor::fuzz::check(has_start(merged, s), "no session is lost");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quor;
  auto texts = parts(fuzz::as_text(data, size));
  auto base = Log::from_log_file(texts[0]);
  auto ours = Log::from_log_file(texts[1]);
  auto theirs = Log::from_log_file(texts[2]);
  if (!base || !ours || !theirs) return 0;

  auto self = merge_logs(*ours, *ours, *ours);
  fuzz::check(self.has_value(), "a log merges with itself");
  fuzz::check(self->log.timeline() == by_start(ours->timeline()), "merging with itself is a no-op");
  fuzz::check(self->reports.empty(), "merging with itself reports nothing");
  auto same_sides = merge_logs(*base, *ours, *ours);
  fuzz::check(same_sides.has_value() && same_sides->log.timeline() == by_start(ours->timeline()),
              "two equal sides merge to that side");

  bool one_day = ours->date() == theirs->date() && ours->timezone() == theirs->timezone();
  auto merged = merge_logs(*base, *ours, *theirs);
  fuzz::check(merged.has_value() == one_day, "logs of one day merge, others are refused");
  if (!merged) return 0;
  check_nothing_lost(*base, *ours, *theirs, merged->log);
  check_nothing_lost(*base, *theirs, *ours, merged->log);
  if (!ours->to_log_file({}) || !theirs->to_log_file({})) return 0;
  auto text = merged->log.to_log_file({});
  fuzz::check(text.has_value(), "the merge of two writable logs is writable");
  fuzz::check(Log::from_log_file(*text).has_value(), "the merge reads back as a log");
  return 0;
}
