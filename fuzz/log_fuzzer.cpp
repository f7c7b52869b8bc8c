// The log file reader: any text either fails cleanly or reads into a log
// that writes out and reads back equal, up to what the writer normalises on
// purpose (sessions in order of start, empty notes and reflections left out,
// times cut to the minute of their wall clock: an offset time on a day whose
// zone keeps seconds in its offset, like London before 1847, lands between
// two minutes).
// Both reads go through from_log_file, fast path included.
#include <algorithm>

#include "fuzz_support.hpp"
#include "quor/models/log.hpp"

namespace {

quor::ZonedInstant to_minute(const quor::ZonedInstant& at) {
  auto local = at.local_time().time_since_epoch();
  auto seconds = local - std::chrono::floor<std::chrono::minutes>(local);
  return quor::ZonedInstant(at.instant() - seconds, at.zone());
}

std::vector<quor::Session> as_written(std::vector<quor::Session> timeline) {
  std::stable_sort(timeline.begin(), timeline.end(),
                   [](const auto& a, const auto& b) { return a.start < b.start; });
  for (auto& s : timeline) {
    s.start = to_minute(s.start);
    if (s.end) s.end = to_minute(*s.end);
    if (s.note && s.note->empty()) s.note.reset();
    if (s.reflection && s.reflection->empty()) s.reflection.reset();
  }
  return timeline;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quor;
  auto first = Log::from_log_file(fuzz::as_text(data, size));
  if (!first) return 0;
  auto written = first->to_log_file({});
  if (!written) return 0;  // a session off the log's date: refused, not written wrong
  auto second = Log::from_log_file(*written);
  fuzz::check(second.has_value(), "a written log file reads back");
  fuzz::check(second->date() == first->date(), "the date survives writing");
  fuzz::check(second->timezone_name() == first->timezone_name(), "the zone survives writing");
  fuzz::check(second->timeline() == as_written(first->timeline()), "the sessions survive writing");
  return 0;
}
