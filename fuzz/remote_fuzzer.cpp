// The remote definition reader, and the compilation of every mapping's
// pattern it accepts.
#include <re2/re2.h>

#include "fuzz_support.hpp"
#include "quor/models/remote.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto remote = quor::Remote::from_toml(quor::fuzz::as_text(data, size));
  if (!remote) return 0;
  for (const auto& mapping : remote->vocabulary_mapping) (void)mapping.regex();
  return 0;
}
