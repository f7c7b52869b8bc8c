// What the update lock adds to every change of the ledger: taking and
// releasing it on a file-system ledger (an flock on <ledger>/.lock, opened
// and closed each time) and on a storage without a lock across processes
// (the in-process mutex alone). A start_session on disk costs this once.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>

#include "quor/storage/file_system_storage.hpp"

namespace quor {
namespace {

namespace fs = std::filesystem;

// A storage that stores nothing: only the lock is measured.
class NullStorage final : public Storage {
 public:
  Path base_dir() const override { return "/null"; }
  Result<std::string> read_bytes(const Path&) override { return std::string(); }
  Result<std::string> read_string(const Path&) override { return std::string(); }
  Status write_bytes(const Path&, std::string_view) override { return {}; }
  Status write_string(const Path&, std::string_view) override { return {}; }
  Status delete_file(const Path&) override { return {}; }
  bool exists(const Path&) override { return false; }
  Status create_dir_all(const Path&) override { return {}; }
  Result<std::vector<Path>> list_files(const Path&, std::string_view) override {
    return std::vector<Path>{};
  }
};

void take_and_release(benchmark::State& state, Storage& storage) {
  for (auto _ : state) {
    auto lock = storage.lock_for_update();
    if (!lock) {
      state.SkipWithError(lock.error().full_text().c_str());
      break;
    }
  }
}

void BM_UpdateLockFileSystem(benchmark::State& state) {
  std::string templ = (fs::temp_directory_path() / "quor-lock-bench-XXXXXX").string();
  fs::path dir = ::mkdtemp(templ.data());
  take_and_release(state, *FileSystemStorage::at_path(dir));
  fs::remove_all(dir);
}
BENCHMARK(BM_UpdateLockFileSystem)->Unit(benchmark::kMicrosecond);

void BM_UpdateLockInProcessOnly(benchmark::State& state) {
  NullStorage storage;
  take_and_release(state, storage);
}
BENCHMARK(BM_UpdateLockInProcessOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quor
