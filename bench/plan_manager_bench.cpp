// What a session start costs: PlanManager::get_start_data over a ledger on
// disk of 20 sources with monthly plan files (12 each, then 120 each), 50
// trackers per plan and one remote with three mappings. A counting storage
// shows that only the newest file per source is read, however long the
// history: "plan_files_read" (and "other_files_read", the remote file) are
// per call.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "quor/managers/plan_manager.hpp"
#include "quor/storage/file_system_storage.hpp"

namespace quor {
namespace {

namespace fs = std::filesystem;

// Plan files per ledger are kSources × 12 × years, which is how BM_GetStartData turns its file
// count into years.
constexpr int kSources = 20;
constexpr int kTrackers = 50;
// Plans run through December of this year, and the start data is asked for mid-December of it.
constexpr int kLastYear = 2025;

// Forwards to another storage and counts the files read.
class CountingStorage final : public Storage {
 public:
  // Reads are split by whether the file sits directly in plan_dir(); a file in a subdirectory of
  // it counts as other.
  explicit CountingStorage(std::shared_ptr<Storage> inner) : inner_(std::move(inner)) {}

  Path base_dir() const override { return inner_->base_dir(); }
  Result<std::string> read_bytes(const Path& path) override {
    count(path);
    return inner_->read_bytes(path);
  }
  Result<std::string> read_string(const Path& path) override {
    count(path);
    return inner_->read_string(path);
  }
  Status write_bytes(const Path& path, std::string_view data) override {
    return inner_->write_bytes(path, data);
  }
  Status write_string(const Path& path, std::string_view text) override {
    return inner_->write_string(path, text);
  }
  Status delete_file(const Path& path) override { return inner_->delete_file(path); }
  bool exists(const Path& path) override { return inner_->exists(path); }
  Status create_dir_all(const Path& path) override { return inner_->create_dir_all(path); }
  Result<std::vector<Path>> list_files(const Path& dir, std::string_view pattern) override {
    return inner_->list_files(dir, pattern);
  }

  // Called after the warm-up call, so the counters cover only the measured iterations.
  void reset() { plan_reads = other_reads = 0; }

  std::atomic<size_t> plan_reads{0};
  std::atomic<size_t> other_reads{0};

 private:
  void count(const Path& path) {
    // The parent path is compared exactly with plan_dir(), and the ternary picks which atomic is
    // incremented.
    ++(path.parent_path() == plan_dir() ? plan_reads : other_reads);
  }

  std::shared_ptr<Storage> inner_;
};

// The only remote, for source src00; its three mappings are read from disk, as the
// other_files_read counter shows.
constexpr const char* kRemote = R"(id = "src00"
plugin = "tickets"

[[vocabulary_mapping]]
source_type = "tracker"
target_type = "subject"
pattern = "^(?P<area>[A-Za-z]+): (?P<summary>.+)$"
subject = "{area|lowercase}"
role = "engineer"
title = "{summary|trim}"

[[vocabulary_mapping]]
source_type = "tracker"
target_type = "mode"
pattern = "^Review: "
mode = "review"

[[vocabulary_mapping]]
source_type = "role"
target_type = "role"
pattern = "^(?P<base>.+)-lead$"
role = "{base}"
)";

// Source numbers are zero-padded into "src00" to "src19", which fits the eight-byte buffer with
// its terminator; tracker names take the form "Area: work item N", the area cycling over four.
Plan month_plan(int source, int year, unsigned month) {
  char name[8];
  std::snprintf(name, sizeof name, "src%02d", source);
  Plan plan{.source = name, .valid_from = CivilDate(year, month, 1)};
  plan.roles = {"engineer", "reviewer", "platform-lead"};
  plan.modes = {"deep-work", "meeting"};
  plan.impacts = {"customer-value"};
  plan.subjects = {"checkout", "billing"};
  static const char* kAreas[] = {"Checkout", "Billing", "Review", "Search"};
  for (int i = 0; i < kTrackers; ++i) {
    plan.trackers["PRJ-" + std::to_string(i)] =
        std::string(kAreas[i % 4]) + ": work item " + std::to_string(i);
  }
  return plan;
}

// A fresh ledger with `years` of monthly plans per source, ending in
// December of kLastYear; removed at exit.
struct Ledger {
  // The remote file is written first, then 12 plans a year for each source through a PlanManager
  // on the bare disk; any failed write aborts the process.
  explicit Ledger(int years) {
    std::string templ = (fs::temp_directory_path() / "quor-bench-XXXXXX").string();
    dir = ::mkdtemp(templ.data());
    auto disk = std::make_shared<FileSystemStorage>(dir);
    (void)disk->write_string(disk->remotes_dir() / "src00.toml", kRemote);
    PlanManager writer(disk);
    for (int s = 0; s < kSources; ++s) {
      // One year writes only kLastYear's plans; ten years write the ten years ending with it.
      for (int y = kLastYear - years + 1; y <= kLastYear; ++y) {
        for (unsigned m = 1; m <= 12; ++m) {
          if (!writer.write_plan(month_plan(s, y, m))) std::abort();
        }
      }
    }
    // Wrapped after all writes, so setup reads through the writer are never counted.
    storage = std::make_shared<CountingStorage>(disk);
  }
  ~Ledger() { fs::remove_all(dir); }

  fs::path dir;
  std::shared_ptr<CountingStorage> storage;
};

void BM_GetStartData(benchmark::State& state) {
  // The argument is the total of plan files: 240 / (20 × 12) gives 1 year, 2400 gives 10; the
  // ledger is rebuilt on each call of this function, outside the timed loop.
  Ledger ledger(static_cast<int>(state.range(0)) / (kSources * 12));
  PlanManager manager(ledger.storage);
  CivilDate today(kLastYear, 12, 15);
  if (!manager.get_start_data(today)) std::abort();  // warm the page cache
  // Clears what the warm-up call read, so per-call figures start from zero.
  ledger.storage->reset();
  size_t mappings = 0;
  for (auto _ : state) {
    auto data = manager.get_start_data(today);
    if (!data) std::abort();
    // Kept from the last iteration only and reported as a counter.
    mappings = data->tracker_mappings.size();
    benchmark::DoNotOptimize(data);
  }
  state.counters["files"] = static_cast<double>(state.range(0));
  // Averages a total over the iterations: 200 plan reads over 10 calls reports 10.
  auto per_call = [&](size_t n) {
    return static_cast<double>(n) / static_cast<double>(state.iterations());
  };
  state.counters["plan_files_read"] = per_call(ledger.storage->plan_reads);
  state.counters["other_files_read"] = per_call(ledger.storage->other_reads);
  state.counters["tracker_mappings"] = static_cast<double>(mappings);
}
BENCHMARK(BM_GetStartData)->Arg(240)->Arg(2400)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quor
