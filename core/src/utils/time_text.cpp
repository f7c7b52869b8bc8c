// GCC 12 at -O3 reports a false "may be used uninitialized" inside
// date::parse's internals (date.h); Release builds use -Werror.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "quor/utils/time_text.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "quor/utils/strings.hpp"
#include "quor/utils/time_zone.hpp"

namespace quor {
namespace {

using std::chrono::seconds;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Empty text is not all digits, which makes combine_date_time refuse "9:" and ":30".
bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// Callers pass only checked digit runs of at most four digits, so the sum stays small.
int digits_value(std::string_view text) {
  int v = 0;
  for (char c : text) v = v * 10 + (c - '0');
  return v;
}

}  // namespace

// Uses the shortest of 3, 6 or 9 digits that loses nothing: 250000000 ns gives ".250", 1500000 ns
// gives ".001500", and 0 gives no text at all.
std::string fraction_text(Nanos sub) {
  long long ns = sub.count();
  if (ns == 0) return "";
  char buf[32];
  if (ns % 1000000 == 0) {
    std::snprintf(buf, sizeof buf, ".%03lld", ns / 1000000);
  } else if (ns % 1000 == 0) {
    std::snprintf(buf, sizeof buf, ".%06lld", ns / 1000);
  } else {
    std::snprintf(buf, sizeof buf, ".%09lld", ns);
  }
  return buf;
}

namespace {

// `value`'s last `width` decimal digits written over text[at...].
void put_digits(std::string& text, size_t at, unsigned value, size_t width) {
  // Fills from the right, so put_digits(text, 5, 3, 2) writes "03"; digits beyond `width` are
  // dropped.
  for (size_t i = width; i-- > 0; value /= 10) text[at + i] = static_cast<char>('0' + value % 10);
}

// "2025-03-04T09:00:00" of a wall-clock time, and its sub-second rest.
std::string whole_seconds_text(LocalDateTime local, Nanos* sub) {
  // Flooring keeps the rest non-negative before 1970: half a second before the epoch gives whole
  // -1 s and a rest of +0.5 s.
  auto whole = date::floor<seconds>(local);
  *sub = local - whole;
  // Written by hand: date::format builds a stream and a locale per call, the
  // most of an export's time.
  auto day = date::floor<date::days>(whole);
  date::year_month_day ymd{day};
  date::hh_mm_ss<seconds> time{whole - day};
  int year = static_cast<int>(ymd.year());
  // The fixed template holds only four unsigned year digits, so other years go through snprintf,
  // where year -1 comes out as "-001".
  if (year < 0 || year > 9999) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02lld:%02lld:%02lld", year,
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<long long>(time.hours().count()),
                  static_cast<long long>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()));
    return buf;
  }
  // Digits put in place, not snprintf: two per session of an export.
  std::string text = "0000-00-00T00:00:00";
  // Offsets 0, 5, 8, 11, 14 and 17 are the digit slots of the template above.
  put_digits(text, 0, static_cast<unsigned>(year), 4);
  put_digits(text, 5, static_cast<unsigned>(ymd.month()), 2);
  put_digits(text, 8, static_cast<unsigned>(ymd.day()), 2);
  put_digits(text, 11, static_cast<unsigned>(time.hours().count()), 2);
  put_digits(text, 14, static_cast<unsigned>(time.minutes().count()), 2);
  put_digits(text, 17, static_cast<unsigned>(time.seconds().count()), 2);
  return text;
}

std::string offset_text(seconds offset, bool colon) {
  long long total = offset.count();
  // The sign is kept apart and the magnitude split, so -5400 s gives "-0130", or "-01:30" with the
  // colon; leftover seconds are dropped.
  char sign = total < 0 ? '-' : '+';
  if (total < 0) total = -total;
  long long hours = total / 3600;
  // More than two hour digits would overrun the fixed template, so those go through snprintf.
  if (hours > 99) {
    char buf[32];
    std::snprintf(buf, sizeof buf, colon ? "%c%02lld:%02lld" : "%c%02lld%02lld", sign, hours,
                  (total / 60) % 60);
    return buf;
  }
  std::string text = colon ? "+00:00" : "+0000";
  text[0] = sign;
  put_digits(text, 1, static_cast<unsigned>(hours), 2);
  put_digits(text, colon ? 4 : 3, static_cast<unsigned>((total / 60) % 60), 2);
  return text;
}

// An unsigned decimal integer with an optional leading "+".
Result<unsigned long> read_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // An empty text, or a lone "+", is refused before the loop.
  if (text.empty()) return fail(ErrorCode::invalid_input, "cannot parse integer from empty string");
  unsigned long v = 0;
  for (char c : text) {
    if (!is_digit(c)) return fail(ErrorCode::invalid_input, "invalid digit found in string");
    v = v * 10 + static_cast<unsigned long>(c - '0');
    // Checked after each digit, so "4294967296" fails at its last digit.
    if (v > 0xFFFFFFFFul) {
      return fail(ErrorCode::invalid_input, "number too large to fit in target type");
    }
  }
  return v;
}

// "+0100" or "+01:00" (hours 0-23, minutes 0-59) as seconds east of UTC.
std::optional<seconds> read_offset(char sign, std::string_view digits) {
  std::string_view hh, mm;
  // Only exactly four digits or HH:MM are accepted; '-' with "0130" gives 1 h 30 min, negated to
  // -5400 s.
  if (digits.size() == 4 && all_digits(digits)) {
    hh = digits.substr(0, 2);
    mm = digits.substr(2, 2);
  } else if (digits.size() == 5 && digits[2] == ':' && all_digits(digits.substr(0, 2)) &&
             all_digits(digits.substr(3, 2))) {
    hh = digits.substr(0, 2);
    mm = digits.substr(3, 2);
  } else {
    return std::nullopt;
  }
  int h = digits_value(hh), m = digits_value(mm);
  if (h > 23 || m > 59) return std::nullopt;
  seconds offset = std::chrono::hours{h} + std::chrono::minutes{m};
  return sign == '-' ? -offset : offset;
}

// "{date}T{time}{offset}" read as "%Y-%m-%dT%H:%M%z".
Result<Instant> parse_minutes_with_offset(std::string_view text) {
  auto bad = [&](std::string_view why) {
    return fail(ErrorCode::invalid_input,
                format("Could not read '{}' as a date and time with offset: {}", text, why));
  };
  // "YYYY-MM-DDT" fills 11 characters and holds the date's own hyphens, so only a sign at 11 or
  // later can start the offset; "2025-03-04T09:00+0100" finds it at 16.
  size_t sign = text.find_last_of("+-");
  if (sign == std::string_view::npos || sign < 11) return bad("no UTC offset");
  auto offset = read_offset(text[sign], text.substr(sign + 1));
  if (!offset) return bad("invalid UTC offset");
  std::istringstream in{std::string(text.substr(0, sign))};
  date::local_seconds local;
  in >> date::parse("%Y-%m-%dT%H:%M", local);
  // Anything left after the minutes, such as seconds, fails the read.
  if (in.fail() || in.peek() != std::char_traits<char>::eof()) return bad("invalid time");
  // Nanoseconds since 1970 wrap in 64 bits outside these years.
  auto year = date::year_month_day(date::floor<date::days>(local)).year();
  if (year < date::year(kMinYear) || year > date::year(kMaxYear)) return bad("out of range");
  // Subtracting the offset turns the wall clock into UTC: 09:00 at +01:00 is 08:00 UTC.
  return Instant((local - *offset).time_since_epoch());
}

}  // namespace

Result<CivilDate> parse_civil_date(std::string_view text) {
  static constexpr std::string_view kShape = "0000-00-00";
  // Checking the shape first lets each fault get its own message (short text, wrong character,
  // trailing input) before CivilDate::parse is asked about the values.
  for (size_t i = 0; i < kShape.size(); ++i) {
    if (i >= text.size()) return fail(ErrorCode::invalid_input, "premature end of input");
    bool ok = kShape[i] == '-' ? text[i] == '-' : is_digit(text[i]);
    if (!ok) return fail(ErrorCode::invalid_input, "input contains invalid characters");
  }
  if (text.size() > kShape.size()) return fail(ErrorCode::invalid_input, "trailing input");
  std::optional<CivilDate> day = CivilDate::parse(text);
  // A text of the right shape that CivilDate::parse still refuses is reported as out of range.
  if (!day) return fail(ErrorCode::invalid_input, "input is out of range");
  return *day;
}

std::string format_local_datetime(LocalDateTime local) {
  return date::format("%Y-%m-%d %H:%M:%S", date::floor<seconds>(local));
}

std::string format_local(const ZonedInstant& at, const char* pattern) {
  const date::sys_info info = at.info();
  std::ostringstream out;
  // With these exceptions set, a failed write throws instead of returning partial text.
  out.exceptions(std::ios::failbit | std::ios::badbit);
  // The zone's abbreviation and offset are handed over for %Z and %z.
  date::to_stream(out, pattern, at.local_time(), &info.abbrev, &info.offset);
  return out.str();
}

std::string format_with_abbreviation(const ZonedInstant& at) {
  Nanos sub;
  std::string text = whole_seconds_text(at.local_time(), &sub);
  // The abbreviation follows the digits with no space, as in "2025-03-04T09:00:00.250CET".
  return text + fraction_text(sub) + at.info().abbrev;
}

std::string format_log_time(const ZonedInstant& at, bool with_offset) {
  // "%H:%M" by hand: a log's write formats every start and end twice, and
  // date::format built a stream and its locale for each.
  auto local = date::floor<seconds>(at.local_time());
  // Hours and minutes come from the floored local time less its day, so each is two digits; an
  // offset is added without a colon, as in "09:00+0100".
  date::hh_mm_ss<seconds> clock(local - date::floor<date::days>(local));
  int hours = static_cast<int>(clock.hours().count());
  int minutes = static_cast<int>(clock.minutes().count());
  std::string text{static_cast<char>('0' + hours / 10), static_cast<char>('0' + hours % 10), ':',
                   static_cast<char>('0' + minutes / 10), static_cast<char>('0' + minutes % 10)};
  if (with_offset) text += offset_text(at.utc_offset(), false);
  return text;
}

// Instants are 64-bit nanoseconds: a day outside their years names no time,
// whatever the zone, and saying so beats "nonexistent".
Status check_supported_date(CivilDate date) {
  // A date that is not ok() passes here, so only valid dates outside the years are refused.
  if (!date.ymd.ok() || (date.year() >= kMinYear && date.year() <= kMaxYear)) return {};
  return fail(ErrorCode::invalid_input,
              format("Date {} is outside the supported range {}-01-01 to {}-12-31",
                     date.to_string(), kMinYear, kMaxYear));
}

Result<ZonedInstant> parse_log_time(std::string_view text, CivilDate date,
                                    const TimeZone* zone) {
  std::string_view trimmed = trim(text);
  // A '+' always means an offset, but a '-' only in texts of six or more characters. So
  // "09:00-0500" has one, while "-5:00" goes on to the plain reader and fails there.
  bool has_offset = trimmed.find('+') != std::string_view::npos ||
                    (trimmed.find('-') != std::string_view::npos && trimmed.size() >= 6);
  QUOR_TRY_STATUS(check_supported_date(date));
  if (has_offset) {
    // The instant comes from the written offset; the zone only decides how the result is shown.
    Instant instant = QUOR_TRY(parse_minutes_with_offset(format("{}T{}", date.to_string(), trimmed)));
    return ZonedInstant(instant, zone);
  }
  size_t colon = trimmed.find(':');
  // Exactly one colon is allowed. Each side is trimmed and read on its own, so "9 : 05" and
  // "+9:05" both read as 09:05.
  if (colon == std::string_view::npos || trimmed.find(':', colon + 1) != std::string_view::npos) {
    return fail(ErrorCode::invalid_input, format("Invalid time format: {}", trimmed));
  }
  unsigned long hour = QUOR_TRY(read_unsigned(trim(trimmed.substr(0, colon))));
  unsigned long minute = QUOR_TRY(read_unsigned(trim(trimmed.substr(colon + 1))));
  auto invalid = [&] {
    return fail(ErrorCode::invalid_input,
                format("Invalid datetime: {} {}:{}", date.to_string(), hour, minute));
  };
  if (hour > 23 || minute > 59) return invalid();
  auto local = make_local_time(date, static_cast<int>(hour), static_cast<int>(minute));
  // When the local time cannot be built or unique_instant finds nothing for it, the time is
  // refused.
  std::optional<ZonedInstant> found = local ? unique_instant(zone, *local) : std::nullopt;
  if (!found) return invalid();
  return *found;
}

std::optional<ZonedInstant> end_of_day(CivilDate date, const TimeZone* zone) {
  // The day's end is the next day's local midnight, found with the lenient resolution rather than
  // the unique one used for typed times.
  auto midnight = make_local_time(date.add_days(1), 0, 0);
  if (!midnight) return std::nullopt;
  return resolve_local_leniently(zone, *midnight);
}

std::string format_log_end_time(const ZonedInstant& at, CivilDate date, bool with_offset) {
  auto end = end_of_day(date, at.zone());
  // Only an instant equal to that end is written as "24:00"; every other instant uses the normal
  // form.
  if (!end || at.instant() != end->instant()) return format_log_time(at, with_offset);
  std::string text = "24:00";
  // The day's own clock reads 24:00 with the offset it had before midnight.
  if (with_offset) text += offset_text(ZonedInstant(end->instant() - Nanos(1), at.zone()).utc_offset(), false);
  return text;
}

Result<ZonedInstant> parse_log_end_time(std::string_view text, CivilDate date,
                                        const TimeZone* zone) {
  std::string_view trimmed = trim(text);
  // Only texts starting "24:" need the special path; all others, "00:00" included, are ordinary
  // times of `date`.
  if (!trimmed.starts_with("24:")) return parse_log_time(text, date, zone);
  // 24:00 is the next day's midnight, which must be a supported date too.
  QUOR_TRY_STATUS(check_supported_date(date));
  QUOR_TRY_STATUS(check_supported_date(date.add_days(1)));
  auto end = end_of_day(date, zone);
  auto invalid = [&] {
    return fail(ErrorCode::invalid_input,
                format("Invalid datetime: {} {}", date.to_string(), trimmed));
  };
  if (!end) return invalid();
  if (trimmed == "24:00") return *end;
  // With an offset: the next day's 00:00 at that offset must be the day's end.
  auto read = parse_log_time(format("00:{}", trimmed.substr(3)), date.add_days(1), zone);
  // "24:00+0100" passes when the next day's 00:00 at +01:00 is the day's end; minutes other than
  // "00" are refused even if the instant matched.
  if (!read || read->instant() != end->instant() || trimmed.substr(3, 2) != "00") return invalid();
  return *end;
}

Result<ZonedInstant> combine_date_time(CivilDate date, const TimeZone* zone,
                                       std::string_view text) {
  // Any '+' or '-' is refused outright, so only the zone's own offsets apply.
  if (text.find_first_of("+-") != std::string_view::npos) {
    return fail(ErrorCode::invalid_input,
                format("Fixed-offset time strings like '{}' are not allowed. Use HH:MM format.",
                       text));
  }
  size_t colon = text.find(':');
  std::string_view hh = text.substr(0, colon);
  std::string_view mm = colon == std::string_view::npos ? "" : text.substr(colon + 1);
  // Each side is one or two digits and nothing else, so "9:5" reads as 09:05, while "9", "9:" and
  // "009:00" are refused.
  if (colon == std::string_view::npos || hh.size() > 2 || mm.size() > 2 || !all_digits(hh) ||
      !all_digits(mm) || digits_value(hh) > 23 || digits_value(mm) > 59) {
    return fail(ErrorCode::invalid_input, format("Invalid time format: {}", text));
  }
  QUOR_TRY_STATUS(check_supported_date(date));
  auto local = make_local_time(date, digits_value(hh), digits_value(mm));
  std::optional<ZonedInstant> found = local ? unique_instant(zone, *local) : std::nullopt;
  if (!found) {
    return fail(ErrorCode::invalid_input,
                format("Ambiguous or nonexistent time for {} in {}",
                       local ? format_local_datetime(*local) : date.to_string(), zone->name()));
  }
  return *found;
}

std::string format_rfc3339(const ZonedInstant& at) {
  Nanos sub;
  std::string text = whole_seconds_text(at.local_time(), &sub);
  // The offset keeps its colon here, as in "2025-03-04T09:00:00.250+01:00".
  return text + fraction_text(sub) + offset_text(at.utc_offset(), true);
}

namespace {

// An instant and the offset its text was written with: none for "Z".
struct WrittenInstant {
  Instant instant;
  std::optional<seconds> offset;
};

Result<WrittenInstant> read_rfc3339(std::string_view text) {
  auto bad = [&] {
    return fail(ErrorCode::invalid_input, format("Invalid RFC 3339 date-time: '{}'", text));
  };
  // Nineteen characters of date and time plus at least a "Z" make the shortest form, which also
  // keeps rest.front() below in bounds.
  if (text.size() < 20) return bad();
  const char sep = text[10];
  // The separator may be 'T', 't' or a space.
  if (text[4] != '-' || text[7] != '-' || (sep != 'T' && sep != 't' && sep != ' ') ||
      text[13] != ':' || text[16] != ':') {
    return bad();
  }
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) {
    if (!is_digit(text[i])) return bad();
  }
  auto field = [&](size_t from, size_t n) { return digits_value(text.substr(from, n)); };
  std::string_view rest = text.substr(19);
  Nanos fraction{0};
  if (rest.front() == '.') {
    size_t n = 1;
    long long ns = 0;
    for (; n < rest.size() && is_digit(rest[n]); ++n) {
      // Digits past the ninth are read and dropped, which truncates rather than rounds.
      if (n <= 9) ns = ns * 10 + (rest[n] - '0');
    }
    if (n == 1) return bad();
    // Pads to nanoseconds: ".25" ends with n at 3, so seven multiplications turn 25 into
    // 250000000.
    for (size_t k = n; k <= 9; ++k) ns *= 10;
    fraction = Nanos{ns};
    rest.remove_prefix(n);
  }
  std::optional<seconds> offset;
  // The rest must be exactly "Z", "z" or ±HH:MM. Anything else, "+0100" included, leaves no offset
  // and is refused.
  bool zulu = rest == "Z" || rest == "z";
  if (zulu) {
    offset = seconds{0};
  } else if (!rest.empty() && (rest.front() == '+' || rest.front() == '-') && rest.size() == 6 &&
             rest[3] == ':') {
    offset = read_offset(rest.front(), rest.substr(1));
  }
  if (!offset) return bad();
  CivilDate day(field(0, 4), static_cast<unsigned>(field(5, 2)), static_cast<unsigned>(field(8, 2)));
  auto local = make_local_time(day, field(11, 2), field(14, 2), field(17, 2), fraction);
  if (!local) return bad();
  Instant instant(local->time_since_epoch() - *offset);
  // Z is recorded as no offset, which keeps it apart from a written "+00:00".
  return WrittenInstant{instant, zulu ? std::nullopt : offset};
}

// serialize_datetime writes "Z" in exactly these zones.
bool writes_zulu(const TimeZone* zone) {
  // Names are compared exactly, so other zones with a zero offset are written with "+00:00".
  return zone->name() == "UTC" || zone->name() == "Etc/UTC";
}

bool has_offset(const TimeZone* zone, Instant instant, seconds offset) {
  // Zones that write "Z" never count, so a text's "+00:00" is not turned into "Z" when written
  // again.
  return zone != nullptr && !writes_zulu(zone) && zone->get_info(instant).offset == offset;
}

// A zone in which `instant` is written with `offset` again: `hint` when it
// fits; else the tz database's fixed zone for whole hours (Etc/GMT-1 is
// +01:00); else the first geographic zone, by name, with that offset then.
// UTC when none has it: the instant is kept, the offset text is not.
const TimeZone* zone_writing(Instant instant, seconds offset, const TimeZone* hint) {
  if (has_offset(hint, instant, offset)) return hint;
  auto hours = std::chrono::duration_cast<std::chrono::hours>(offset);
  // Only whole-hour offsets have a fixed zone: +05:30 skips this, and a zero offset names plain
  // "Etc/GMT".
  if (hours == offset) {
    std::string name = "Etc/GMT";
    if (hours.count() != 0) {
      name += (hours.count() > 0 ? "-" : "+") + std::to_string(std::abs(hours.count()));
    }
    const TimeZone* fixed = find_time_zone(name);
    if (has_offset(fixed, instant, offset)) return fixed;
  }
  static constexpr std::string_view kAreas[] = {"Africa/",   "America/",  "Antarctica/",
                                                "Asia/",     "Atlantic/", "Australia/",
                                                "Europe/",   "Indian/",   "Pacific/"};
  // Listing the zones walks the zone directory: only this rare case pays it.
  for (const std::string& name : zone_names()) {
    // Only names under the listed areas are tried, which leaves out names such as those under
    // Etc/.
    bool geographic = std::any_of(std::begin(kAreas), std::end(kAreas),
                                  [&](std::string_view area) { return name.starts_with(area); });
    const TimeZone* zone = geographic ? find_time_zone(name) : nullptr;
    if (has_offset(zone, instant, offset)) return zone;
  }
  return utc_zone();
}

}  // namespace

Result<ZonedInstant> parse_rfc3339(std::string_view text) {
  // Whatever offset the text carried, the result is placed in UTC.
  return ZonedInstant::utc(QUOR_TRY(read_rfc3339(text)).instant);
}

std::string serialize_datetime(const ZonedInstant& at) {
  // Only the two UTC names get the "Z" form; all other zones keep their offset.
  if (!writes_zulu(at.zone())) return format_rfc3339(at);
  Nanos sub;
  std::string text = whole_seconds_text(at.local_time(), &sub);
  // The fraction is cut to microseconds and written with six digits only when at least one is
  // present: 250 ms gives ".250000Z", and 400 ns gives nothing.
  if (sub >= std::chrono::microseconds{1}) {
    char buf[32];
    std::snprintf(buf, sizeof buf, ".%06lld",
                  static_cast<long long>(date::floor<std::chrono::microseconds>(sub).count()));
    text += buf;
  }
  return text + "Z";
}

Result<ZonedInstant> deserialize_datetime(std::string_view text, const TimeZone* zone_hint) {
  WrittenInstant read = QUOR_TRY(read_rfc3339(text));
  // A "Z" text comes back in UTC; a written offset gets a zone chosen to write that same offset
  // again.
  if (!read.offset) return ZonedInstant::utc(read.instant);
  return ZonedInstant(read.instant, zone_writing(read.instant, *read.offset, zone_hint));
}

}  // namespace quor
