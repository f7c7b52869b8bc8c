// Costs of the plan pieces the plan manager runs on every write and start:
// slugs (ASCII fast path and transliterated text), reading and writing a
// plan of 200 trackers, and applying a remote's mappings to it.
#include <benchmark/benchmark.h>

#include "quor/models/plan.hpp"
#include "quor/models/remote.hpp"
#include "quor/utils/slug.hpp"

namespace quor {
namespace {

Plan big_plan() {
  Plan plan{.source = "acme", .valid_from = CivilDate(2025, 3, 1)};
  plan.roles = {"engineer", "platform-lead", "reviewer"};
  for (int i = 0; i < 200; ++i) {
    plan.trackers["PRJ-" + std::to_string(i)] =
        (i % 2 ? "Checkout: " : "Billing: ") + std::string("Work item ") + std::to_string(i);
  }
  return plan;
}

Remote acme() {
  return Remote::from_toml(R"(id = "acme"
plugin = "tickets"
[[vocabulary_mapping]]
source_type = "tracker"
target_type = "subject"
pattern = "^(?P<area>[A-Za-z]+): (?P<summary>.+)$"
subject = "{area|lowercase}"
role = "engineer"
title = "{summary|trim}"
[[vocabulary_mapping]]
source_type = "role"
target_type = "role"
pattern = "^(?P<base>.+)-lead$"
role = "{base}"
)")
      .value();
}

void BM_SlugAscii(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(slugify("Acme Corp. Platform Team"));
}
BENCHMARK(BM_SlugAscii);

void BM_SlugTransliterated(benchmark::State& state) {
  slugify("é");  // creation of the transliterator is paid once, outside the loop
  for (auto _ : state) benchmark::DoNotOptimize(slugify("Crème Brûlée Ærøskøbing"));
}
BENCHMARK(BM_SlugTransliterated);

void BM_PlanWrite(benchmark::State& state) {
  Plan plan = acme().apply_vocabulary_mappings(big_plan()).value();
  for (auto _ : state) benchmark::DoNotOptimize(plan.to_toml());
}
BENCHMARK(BM_PlanWrite);

void BM_PlanRead(benchmark::State& state) {
  std::string text = acme().apply_vocabulary_mappings(big_plan()).value().to_toml().value();
  for (auto _ : state) benchmark::DoNotOptimize(Plan::from_toml(text));
}
BENCHMARK(BM_PlanRead);

void BM_ApplyMappings(benchmark::State& state) {
  Remote remote = acme();
  Plan plan = big_plan();
  for (auto _ : state) benchmark::DoNotOptimize(remote.apply_vocabulary_mappings(plan));
}
BENCHMARK(BM_ApplyMappings);

void BM_GenerateTrackerMappings(benchmark::State& state) {
  Remote remote = acme();
  Plan plan = big_plan();
  for (auto _ : state) benchmark::DoNotOptimize(remote.generate_tracker_mappings(plan));
}
BENCHMARK(BM_GenerateTrackerMappings);

}  // namespace
}  // namespace quor
