// Costs of the log manager on a file-system ledger holding 1 or 3,650 day
// files (ten years, 8 sessions a day with trackers) and 20 plan sources:
// a warm start_session + stop_current_session pair, which must not read
// history, listing the dates, and loading the 30 most recent logs. The
// counter files_read counts the storage reads per iteration.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <map>

#include "quor/storage/file_system_storage.hpp"
#include "quor/utils/strings.hpp"
#include "quor/utils/time_zone.hpp"
#include "quor/workspace/workspace.hpp"

namespace quor {
namespace {

namespace fs = std::filesystem;

// The last day of every ledger and the date the workspace clock is set on.
const CivilDate kToday(2026, 12, 13);

const quor::TimeZone* london() { return find_time_zone("Europe/London"); }

ZonedInstant at(CivilDate day, int hour, int minute) {
  return *unique_instant(london(), *make_local_time(day, hour, minute));
}

// Forwards to the disk, counting reads.
class CountingStorage final : public Storage {
 public:
  explicit CountingStorage(std::shared_ptr<Storage> inner) : inner_(std::move(inner)) {}
  Path base_dir() const override { return inner_->base_dir(); }
  Result<std::string> read_bytes(const Path& p) override {
    ++reads;
    return inner_->read_bytes(p);
  }
  Result<std::string> read_string(const Path& p) override {
    ++reads;
    return inner_->read_string(p);
  }
  Status write_bytes(const Path& p, std::string_view d) override {
    return inner_->write_bytes(p, d);
  }
  Status write_string(const Path& p, std::string_view t) override {
    return inner_->write_string(p, t);
  }
  Status delete_file(const Path& p) override { return inner_->delete_file(p); }
  bool exists(const Path& p) override { return inner_->exists(p); }
  Status create_dir_all(const Path& p) override { return inner_->create_dir_all(p); }
  Result<std::vector<Path>> list_files(const Path& dir, std::string_view pattern) override {
    return inner_->list_files(dir, pattern);
  }

  // Atomic and public: the benchmarks take differences of it around the calls they measure.
  std::atomic<int64_t> reads{0};

 private:
  std::shared_ptr<Storage> inner_;
};

// Plan for source srcN, valid from 2016-01-01, with two roles and the ten trackers PRJ-0 to PRJ-9.
std::string plan_text(int source) {
  std::string text = format("source = \"src{}\"\nvalid_from = \"2016-01-01\"\n", source);
  text += "roles = [\"engineer\", \"reviewer\"]\n[trackers]\n";
  for (int i = 0; i < 10; ++i) text += format("PRJ-{} = \"Project {} of {}\"\n", i, i, source);
  return text;
}

// 200 names, one per tracker of the 20 plans, each keyed "srcS:PRJ-I" with its source prefix.
TrackerMap tracker_names() {
  TrackerMap names;
  for (int s = 0; s < 20; ++s) {
    for (int i = 0; i < 10; ++i) names[format("src{}:PRJ-{}", s, i)] = format("Project {}", i);
  }
  return names;
}

// Roles alternate between src1:engineer for odd sessions and src2:reviewer for even ones; session
// i uses srcI:PRJ-I, so sources src0 to src7 appear, plus src0:PRJ-9 on every session.
Log typical_day(CivilDate day) {
  std::vector<Session> timeline;
  for (int i = 0; i < 8; ++i) {
    Session s;
    s.title = "Task number " + std::to_string(i);
    s.role = i % 2 ? "src1:engineer" : "src2:reviewer";
    s.mode = "focus";
    s.trackers = {format("src{}:PRJ-{}", i, i), "src0:PRJ-9"};
    s.start = at(day, 8 + i, 0);
    s.end = at(day, 8 + i, 50);
    s.note = "worked on it";
    timeline.push_back(std::move(s));
  }
  return Log(day, london(), std::move(timeline));
}

// A ledger of `days` day files ending today, kept for the whole run.
struct Ledger {
  fs::path dir;
  std::shared_ptr<CountingStorage> storage;
  std::shared_ptr<ManualClock> clock;
  std::shared_ptr<Workspace> workspace;
  std::string today_text;

  // Setup writes the London config, 20 plan files and the day files from oldest to today straight
  // to disk, and only then builds the counting storage and the workspace over it.
  explicit Ledger(int days) {
    std::string templ = (fs::temp_directory_path() / "quor-bench-XXXXXX").string();
    dir = ::mkdtemp(templ.data());
    auto disk = FileSystemStorage::init_at(dir).value();
    (void)disk->write_string(disk->config_file(), "timezone = \"Europe/London\"\n");
    for (int s = 0; s < 20; ++s) {
      (void)disk->write_string(disk->plan_dir() / format("src{}.20160101.toml", s), plan_text(s));
    }
    TrackerMap names = tracker_names();
    for (int d = days - 1; d >= 0; --d) {
      CivilDate day = kToday.add_days(-d);
      std::string text = typical_day(day).to_log_file(names).value();
      (void)disk->write_string(disk->log_file_path(day), text);
    }
    // Read through the bare disk, so no count is taken; it is the exact text the start/stop
    // benchmark restores after each pair.
    today_text = disk->read_string(disk->log_file_path(kToday)).value();
    // Wrapped after every setup write, so every read the workspace makes from here on goes through
    // the counter.
    storage = std::make_shared<CountingStorage>(disk);
    // The clock stands at 18:00 today, the same instant the start/stop benchmark starts its
    // session at.
    clock = std::make_shared<ManualClock>(at(kToday, 18, 0).instant());
    WorkspaceOptions options{.clock = clock, .plugin_host = {}, .blocking_wait = {}};
    workspace = Workspace::with_storage(storage, std::move(options)).value();
  }
  ~Ledger() { fs::remove_all(dir); }
};

// One ledger per day count, built on the first request and kept in a function-local static map;
// the four benchmarks given 3,650 share one ledger, which is removed when the map is destroyed at
// exit.
Ledger& ledger(int days) {
  static std::map<int, std::unique_ptr<Ledger>> ledgers;
  auto& slot = ledgers[days];
  if (!slot) slot = std::make_unique<Ledger>(days);
  return *slot;
}

// Averages every read since `before` over the iterations, paused or not; with 1,000 reads over 10
// iterations the counter shows 100.
void report_reads(benchmark::State& state, const Ledger& l, int64_t before) {
  state.counters["files_read"] =
      static_cast<double>(l.storage->reads - before) / static_cast<double>(state.iterations());
}

void BM_StartStopPair(benchmark::State& state) {
  Ledger& l = ledger(static_cast<int>(state.range(0)));
  const LogManager& logs = *l.workspace->log_manager();
  SessionStart start{.title = "Bench", .trackers = {"src3:PRJ-3"}, .start = at(kToday, 18, 0)};
  // Summed only around the pair, so any read the restore below causes is left out of files_read.
  int64_t reads = 0;
  for (auto _ : state) {
    int64_t before = l.storage->reads;
    // Either call failing ends the run, since the file would no longer match the typical day.
    if (!logs.start_session(start) || !logs.stop_current_session()) {
      state.SkipWithError("start/stop failed");
      break;
    }
    reads += l.storage->reads - before;
    state.PauseTiming();  // back to the typical day, so every pair sees the same file
    (void)logs.write_log_raw(kToday, l.today_text);
    state.ResumeTiming();
  }
  state.counters["files_read"] =
      static_cast<double>(reads) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StartStopPair)->Arg(1)->Arg(3650)->Unit(benchmark::kMillisecond);

void BM_ListLogDates(benchmark::State& state) {
  Ledger& l = ledger(static_cast<int>(state.range(0)));
  int64_t before = l.storage->reads;
  for (auto _ : state) {
    auto dates = l.workspace->log_manager()->list_logs();
    // One date per day file is required: with 3,650 day files, any other count marks the run as
    // failed.
    if (!dates || dates->size() != static_cast<size_t>(state.range(0))) {
      state.SkipWithError("listing failed");
    }
    benchmark::DoNotOptimize(dates);
  }
  report_reads(state, l, before);
}
BENCHMARK(BM_ListLogDates)->Arg(3650)->Unit(benchmark::kMillisecond);

// The storage's own listing, the floor under list_logs.
void BM_StorageListFiles(benchmark::State& state) {
  Ledger& l = ledger(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Listing is not counted by CountingStorage, so this benchmark reports no files_read.
    benchmark::DoNotOptimize(l.storage->list_files(l.storage->log_dir(), "*.toml"));
  }
}
BENCHMARK(BM_StorageListFiles)->Arg(3650)->Unit(benchmark::kMillisecond);

void BM_ListLogsRecent30(benchmark::State& state) {
  Ledger& l = ledger(static_cast<int>(state.range(0)));
  int64_t before = l.storage->reads;
  for (auto _ : state) {
    // Exactly 30 logs must come back; the 3,650-day ledger holds far more.
    auto logs = l.workspace->log_manager()->list_logs_recent(30);
    if (!logs || logs->size() != 30) state.SkipWithError("loading failed");
    benchmark::DoNotOptimize(logs);
  }
  report_reads(state, l, before);
}
BENCHMARK(BM_ListLogsRecent30)->Arg(3650)->Unit(benchmark::kMillisecond);

void BM_ListAllLogs(benchmark::State& state) {
  Ledger& l = ledger(static_cast<int>(state.range(0)));
  int64_t before = l.storage->reads;
  for (auto _ : state) {
    const LogManager& logs = *l.workspace->log_manager();
    // The listing runs inside the loop, so its cost is part of each load of every log.
    auto all = logs.get_logs(logs.list_logs().value());
    if (!all) state.SkipWithError("loading failed");
    benchmark::DoNotOptimize(all);
  }
  report_reads(state, l, before);
}
BENCHMARK(BM_ListAllLogs)->Arg(3650)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quor
