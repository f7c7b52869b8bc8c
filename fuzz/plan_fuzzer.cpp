// The plan file reader, and the writer on whatever it accepts.
#include "fuzz_support.hpp"
#include "quor/models/plan.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto plan = quor::Plan::from_toml(quor::fuzz::as_text(data, size));
  if (plan) (void)plan->to_toml();
  return 0;
}
