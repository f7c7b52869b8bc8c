// The natural-language date and date-time parsers, on a day with a
// daylight-saving change so that repeated and skipped times come up.
#include "fuzz_support.hpp"
#include "quor/utils/natural_date.hpp"
#include "quor/utils/time_zone.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quor;
  static const quor::TimeZone* zone = find_time_zone("Europe/London");
  static const CivilDate today(2025, 10, 26);
  static const ZonedInstant now = *unique_instant(zone, *make_local_time(today, 14, 30));
  std::string_view text = fuzz::as_text(data, size);
  (void)parse_natural_date(text, today, zone);
  (void)parse_natural_datetime(text, today, now);
  return 0;
}
