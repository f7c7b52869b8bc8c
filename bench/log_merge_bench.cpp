// The three-way merge of a busy day (40 sessions) changed on two machines:
// each side added 10 sessions and edited 10 of the common ones, 5 of them
// the same field differently, so every rule of the merge is exercised.
#include <benchmark/benchmark.h>

#include "quor/models/log_merge.hpp"
#include "quor/utils/time_zone.hpp"

namespace quor {
namespace {

const CivilDate kDay(2025, 3, 4);

ZonedInstant at(int minutes) {
  const auto* zone = find_time_zone("Europe/London");
  return *unique_instant(zone, *make_local_time(kDay, minutes / 60, minutes % 60));
}

Session session(int i, int start) {
  Session s;
  s.title = "Task " + std::to_string(i);
  s.role = "engineer";
  s.subject = "release";
  s.trackers = {"acme:PRJ-" + std::to_string(i % 7)};
  s.start = at(start);
  s.end = at(start + 8);
  s.note = "worked on it";
  return s;
}

struct BusyDay {
  Log base, ours, theirs;
};

BusyDay busy_day() {
  const auto* zone = find_time_zone("Europe/London");
  std::vector<Session> common;
  for (int i = 0; i < 40; ++i) common.push_back(session(i, 6 * 60 + i * 10));
  std::vector<Session> ours = common, theirs = common;
  for (int i = 0; i < 10; ++i) {
    ours[i].role = "reviewer";
    theirs[i + 5].note = "edited on the desktop";
    if (i < 5) ours[i + 5].note = "edited on the laptop";
    ours.push_back(session(100 + i, 6 * 60 + i * 10 + 2));
    theirs.push_back(session(200 + i, 6 * 60 + i * 10 + 4));
  }
  return {Log(kDay, zone, common), Log(kDay, zone, ours), Log(kDay, zone, theirs)};
}

void BM_MergeBusyDays(benchmark::State& state) {
  BusyDay day = busy_day();
  std::optional<Log> base = day.base;
  for (auto _ : state) {
    auto merged = merge_logs(base, day.ours, day.theirs);
    benchmark::DoNotOptimize(merged);
  }
}
BENCHMARK(BM_MergeBusyDays)->Unit(benchmark::kMicrosecond);

// As the merge driver runs it: three file texts read, merged and written.
void BM_MergeBusyDayFiles(benchmark::State& state) {
  BusyDay day = busy_day();
  std::string base = *day.base.to_log_file({}), ours = *day.ours.to_log_file({}),
              theirs = *day.theirs.to_log_file({});
  for (auto _ : state) {
    auto merged = merge_log_files(base, ours, theirs, {});
    benchmark::DoNotOptimize(merged);
  }
}
BENCHMARK(BM_MergeBusyDayFiles)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quor
