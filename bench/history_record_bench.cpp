// What recording a change in history costs, on ledgers with 1 and 10 years
// of it (a day file a day, 8 sessions each, one commit a day, written by
// git fast-import): today's log written through the file-system storage,
// then committed as a command commits it (the update lock held, the file
// read back, blob, trees, commit, reflog and index), against the same write
// on the same ledger without history. CPU time of the process, so the
// storage's fsync waits do not count; target: the history's share at most
// 3 ms at ten years.
//
// The ledgers are built in a temporary folder with git's configuration and
// the user's left out (HOME there, GIT_CONFIG_NOSYSTEM, GIT_CONFIG_GLOBAL).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include "quor/history/recording.hpp"
#include "quor/storage/change_journal.hpp"
#include "quor/storage/file_system_storage.hpp"
#include "quor/utils/strings.hpp"

namespace quor {
namespace {

namespace fs = std::filesystem;

const CivilDate kToday(2026, 12, 13);

std::string day_text(CivilDate day, int sessions) {
  std::string text = format("date = \"{}\"\ntimezone = \"UTC\"\n", day.to_string());
  for (int i = 0; i < sessions; ++i) {
    text += format("\n[[session]]\nstart = {}T{:02}:00:00Z\nend = {}T{:02}:50:00Z\n",
                   day.to_string(), 8 + i, day.to_string(), 8 + i);
    text += format("title = \"Task number {}\"\nrole = \"acme:engineer\"\n", i);
    text += format("trackers = [\"acme:PRJ-{}\"]\nnote = \"worked on it\"\n", i);
  }
  return text;
}

void set_git_environment(const fs::path& home) {
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  for (const char* who : {"GIT_AUTHOR", "GIT_COMMITTER"}) {
    ::setenv(format("{}_NAME", who).c_str(), "Bench", 1);
    ::setenv(format("{}_EMAIL", who).c_str(), "bench@example.org", 1);
  }
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// A ledger of `days` day files ending today, with one commit a day when
// `history`, kept for the whole run.
struct Ledger {
  fs::path dir;
  std::shared_ptr<FileSystemStorage> storage;
  std::string texts[2];
  size_t writes = 0;  // across the benchmark's runs: each write changes the file

  Ledger(int days, bool history) {
    std::string templ = (fs::temp_directory_path() / "quor-bench-XXXXXX").string();
    dir = ::mkdtemp(templ.data());
    set_git_environment(dir);
    fs::path ledger = dir / "ledger";
    storage = FileSystemStorage::init_at(ledger).value();
    (void)storage->write_string(storage->config_file(), "timezone = \"UTC\"\n");
    std::string stream;
    for (int d = days - 1; d >= 0; --d) {
      CivilDate day = kToday.add_days(-d);
      std::string text = day_text(day, 8);
      (void)storage->write_string(storage->log_file_path(day), text);
      stream += format("commit refs/heads/main\ncommitter Bench <bench@example.org> {} +0000\n",
                       1'500'000'000 + (days - d) * 86'400);
      stream += format("data 5\nday\n\nM 100644 inline logs/{}.toml\ndata {}\n{}\n",
                       day.to_string(), text.size(), text);
    }
    texts[0] = day_text(kToday, 8);
    texts[1] = day_text(kToday, 9);
    if (!history) return;
    std::string quoted = "'" + ledger.string() + "'";
    if (!run("git init -q -b main " + quoted)) throw std::runtime_error("git init failed");
    FILE* import = ::popen(("git -C " + quoted + " fast-import --quiet").c_str(), "w");
    std::fwrite(stream.data(), 1, stream.size(), import);
    if (::pclose(import) != 0 || !run("git -C " + quoted + " reset -q") ||
        !run("git -C " + quoted + " add config.toml && git -C " + quoted +
             " commit -q -m config")) {
      throw std::runtime_error("building the history failed");
    }
  }
  ~Ledger() { fs::remove_all(dir); }
};

Ledger& ledger(int years, bool history) {
  static std::map<std::pair<int, bool>, std::unique_ptr<Ledger>> ledgers;
  auto& slot = ledgers[{years, history}];
  if (!slot) slot = std::make_unique<Ledger>(365 * years, history);
  return *slot;
}

// Today's log rewritten, alternating between two texts, each write one change.
void BM_WriteWithoutHistory(benchmark::State& state) {
  Ledger& l = ledger(static_cast<int>(state.range(0)), false);
  fs::path today = l.storage->log_file_path(kToday);
  for (auto _ : state) {
    if (!l.storage->write_string(today, l.texts[++l.writes % 2])) state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_WriteWithoutHistory)->Arg(1)->Arg(10)->ArgName("years")->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// The same write, recorded as a command records it.
void BM_WriteAndRecord(benchmark::State& state) {
  Ledger& l = ledger(static_cast<int>(state.range(0)), true);
  fs::path today = l.storage->log_file_path(kToday);
  start_change_journal();
  for (auto _ : state) {
    if (!l.storage->write_string(today, l.texts[++l.writes % 2])) state.SkipWithError("write failed");
    Result<UpdateLock> lock = l.storage->lock_for_update();
    if (!lock) state.SkipWithError("lock failed");
    auto made = history::record_change(l.storage->base_dir(), take_change_journal(), "quor start");
    if (!made || !*made) {
      state.SkipWithError(made ? "nothing recorded" : made.error().full_text().c_str());
      break;
    }
  }
}
BENCHMARK(BM_WriteAndRecord)->Arg(1)->Arg(10)->ArgName("years")->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quor
