// The timesheet metadata reader: what it accepts writes and reads back equal.
#include "fuzz_support.hpp"
#include "quor/models/timesheet.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quor;
  auto meta = TimesheetMeta::from_json_text(fuzz::as_text(data, size));
  if (!meta) return 0;
  auto again = TimesheetMeta::from_json_text(meta->to_json_text());
  fuzz::check(again.has_value() && *again == *meta, "metadata survives writing");
  return 0;
}
