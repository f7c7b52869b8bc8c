// Costs of the log file on a typical day (8 sessions with trackers): our
// parse (the fast reader for the writer's own layout) against the general
// reader and the raw toml++ parse of the same text, our write, and a
// two-filter query over ten years of such days.
#include <benchmark/benchmark.h>

#include <toml++/toml.h>

#include "quor/models/log.hpp"
#include "quor/models/log_fast_reader.hpp"
#include "quor/utils/session_query.hpp"
#include "quor/utils/time_zone.hpp"

namespace quor {
namespace {

// Every session and log in this file is placed in this zone, so the local times used below carry
// London's offset for each date.
const quor::TimeZone* london() { return find_time_zone("Europe/London"); }

ZonedInstant at(CivilDate day, int hour, int minute) {
  // Both results are dereferenced without a check; the hours used here, 8:00 to 15:50, lie clear
  // of the early-morning clock changes, so each maps to exactly one instant.
  return *unique_instant(london(), *make_local_time(day, hour, minute));
}

// Eight sessions from 08:00–08:50 to 15:00–15:50, with roles cycling over three names and subjects
// over four; only the even sessions 0, 2, 4 and 6 get a reflection score, i % 5 giving 0, 2, 4 and
// 1.
Log typical_day(CivilDate day) {
  static const char* kRoles[] = {"engineer", "manager", "reviewer"};
  static const char* kSubjects[] = {"quarterly report", "release", "hiring", "budget"};
  std::vector<Session> timeline;
  for (int i = 0; i < 8; ++i) {
    Session s;
    s.title = "Task number " + std::to_string(i);
    s.role = kRoles[i % 3];
    s.impact = "delivery";
    s.mode = "focus";
    s.subject = kSubjects[i % 4];
    // Each session carries its own PRJ tracker plus the shared OPS-7, which tracker_names leaves
    // without a name.
    s.trackers = {"acme:PRJ-" + std::to_string(i), "acme:OPS-7"};
    s.start = at(day, 8 + i, 0);
    s.end = at(day, 8 + i, 50);
    s.note = "worked on it";
    if (i % 2 == 0) s.reflection_score = i % 5;
    timeline.push_back(std::move(s));
  }
  return Log(day, london(), std::move(timeline));
}

TrackerMap tracker_names() {
  TrackerMap names;
  for (int i = 0; i < 8; ++i) names["acme:PRJ-" + std::to_string(i)] = "Project " + std::to_string(i);
  return names;
}

// A function-local static: the day is built and written once, on the first call, and every
// benchmark then parses exactly the text the writer produces.
const std::string& typical_text() {
  static const std::string text =
      typical_day(CivilDate(2025, 3, 4)).to_log_file(tracker_names()).value();
  return text;
}

void BM_RawTomlParse(benchmark::State& state) {
  // Parsing into a bare TOML table with no conversion to a Log is the floor under both readers
  // below.
  for (auto _ : state) benchmark::DoNotOptimize(toml::parse(typical_text()));
}
BENCHMARK(BM_RawTomlParse);

void BM_LogFromFile(benchmark::State& state) {
  for (auto _ : state) {
    auto log = Log::from_log_file(typical_text());
    if (!log) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(log);
  }
}
BENCHMARK(BM_LogFromFile);

void BM_LogFromFileGeneralReader(benchmark::State& state) {
  for (auto _ : state) {
    auto log = Log::from_toml_text(typical_text());
    if (!log) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(log);
  }
}
BENCHMARK(BM_LogFromFileGeneralReader);

void BM_LogToFile(benchmark::State& state) {
  Log log = typical_day(CivilDate(2025, 3, 4));
  TrackerMap names = tracker_names();
  for (auto _ : state) benchmark::DoNotOptimize(log.to_log_file(names).value());
}
BENCHMARK(BM_LogToFile);

void BM_QueryTenYears(benchmark::State& state) {
  std::vector<Log> logs;
  CivilDate first(2015, 1, 1);
  // All 3,650 logs are built before the timed loop, so only the query is measured.
  for (int i = 0; i < 3650; ++i) logs.push_back(typical_day(first.add_days(i)));
  // Both filters are dereferenced unchecked, so a string that fails to parse is not reported as a
  // skipped run.
  std::vector<Filter> filters{*Filter::from_str("role=engineer"),
                              *Filter::from_str("subject~REPORT")};
  for (auto _ : state) benchmark::DoNotOptimize(query_sessions(logs, filters, {}, {}));
}
BENCHMARK(BM_QueryTenYears)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quor
