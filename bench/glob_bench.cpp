// Listing with a pattern of many "**" components over a fresh ledger: the
// cost must grow with the pattern's length, not with the number of ways its
// "**" components can split the directory levels.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "quor/storage/file_system_storage.hpp"

namespace quor {
namespace {

namespace fs = std::filesystem;

void BM_ListManyDoubleStars(benchmark::State& state) {
  fs::path dir = fs::temp_directory_path() / ("quor-glob-bench-" + std::to_string(::getpid()));
  auto storage = FileSystemStorage::init_at(dir).value();
  std::string pattern;
  for (int64_t i = 0; i < state.range(0); ++i) pattern += "**/";
  pattern += "x";
  for (auto _ : state) {
    auto found = storage->list_files(dir, pattern);
    benchmark::DoNotOptimize(found);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_ListManyDoubleStars)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quor
