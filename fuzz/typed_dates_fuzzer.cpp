// The command's readers of typed days, moments and periods, on the night the
// clocks go back so that repeated and skipped times come up. A refusal names
// a part of the text as typed; a period never ends before it starts.
#include <string>

#include "fuzz_support.hpp"
#include "quor/front/typed_dates.hpp"
#include "quor/utils/time_zone.hpp"

namespace {

// The text between the first two single quotes of a refusal.
std::string_view named_part(const std::string& message) {
  size_t close = message.find('\'', 1);
  if (message.empty() || message[0] != '\'' || close == std::string::npos) return {};
  return std::string_view(message).substr(1, close - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quor;
  static const TimeZone* zone = find_time_zone("Europe/London");
  static const CivilDate today(2025, 10, 26);
  static const ZonedInstant now = *unique_instant(zone, *make_local_time(today, 14, 30));
  std::string_view text = fuzz::as_text(data, size);
  if (auto refusal = front::typed_date_refusal(text, today)) {
    std::string_view part = named_part(refusal->outermost());
    fuzz::check(!part.empty() && text.find(part) != std::string_view::npos,
                "a refusal names a part of the text");
  }
  if (auto range = front::read_period(text, today, zone)) {
    fuzz::check(range->first <= range->last, "a period ends no earlier than it starts");
  }
  (void)front::read_moment(text, today, now, {today, true, false});
  (void)front::read_moment(text, today, now, {std::nullopt, false, true});
  return 0;
}
