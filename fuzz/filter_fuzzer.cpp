// The session filter parser.
#include "fuzz_support.hpp"
#include "quor/utils/filter.hpp"

// Feeds any bytes to the filter parser as text and discards the result.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)quor::Filter::from_str(quor::fuzz::as_text(data, size));
  return 0;
}
