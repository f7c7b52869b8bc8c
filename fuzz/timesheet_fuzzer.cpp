// The timesheet document reader: what it accepts has a canonical text that
// reads back to the same canonical text.
#include "fuzz_support.hpp"
#include "quor/models/timesheet.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quor;
  auto sheet = Timesheet::from_document(fuzz::as_text(data, size));
  if (!sheet) return 0;
  auto text = sheet->to_document();
  if (!text) return 0;  // e.g. a string the JSON writer refuses
  auto again = Timesheet::from_document(*text);
  fuzz::check(again.has_value(), "a canonical text reads back");
  auto text_again = again->to_document();
  fuzz::check(text_again.has_value() && *text_again == *text, "the canonical text is stable");
  return 0;
}
