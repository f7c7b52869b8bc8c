// The fast log reader against the general one: every text the fast reader
// accepts must read with the general reader too, to the same log, field for
// field and zone for zone.
#include "fuzz_support.hpp"
#include "quor/models/log.hpp"
#include "quor/models/log_fast_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quor;
  std::string_view text = fuzz::as_text(data, size);
  auto fast = read_log_fast(text);
  if (!fast) return 0;
  auto general = Log::from_toml_text(text);
  fuzz::check(general.has_value(), "a text the fast reader accepts reads with the general reader");
  fuzz::check(identical(*fast, *general), "both readers read the same log");
  return 0;
}
