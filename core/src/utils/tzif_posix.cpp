/*
 * Reads a POSIX TZ string into a standard local time type and, when more text follows, a
 * summer-time type with start and end day rules. It also turns those rules into the instants they
 * take effect in a given year. A Cursor walks the text once from left to right. parse_posix reads
 * the standard part, then the summer part, then two comma-led day rules, and fails unless the
 * whole text is used. posix_changes maps each rule to a day, adds its time of day and subtracts
 * the offset in force before the change.
 */
#include <cctype>
#include <charconv>

#include "quor/utils/strings.hpp"
#include "utils/tzif.hpp"

namespace quor::tzif {
namespace {

using std::chrono::seconds;

// A cursor over a POSIX TZ string; every reader fails by returning nothing.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  bool done() const { return pos_ == text_.size(); }
  bool take(char c) {
    if (done() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  // '\0' at the end matches no letter, digit, sign or separator, so the loops and checks stop
  // there.
  char peek() const { return done() ? '\0' : text_[pos_]; }

  // "EST" or "<-03>": three or more letters, or quoted letters, digits and signs.
  std::optional<std::string> abbrev() {
    size_t from = pos_;
    // The quoted form allows digits and signs, so an offset such as "<-03>" can name itself; fewer
    // than three characters inside, or no closing '>', fails.
    if (take('<')) {
      while (!done() && (std::isalnum(static_cast<unsigned char>(peek())) || peek() == '+' ||
                         peek() == '-')) {
        ++pos_;
      }
      std::string quoted(text_.substr(from + 1, pos_ - from - 1));
      if (!take('>') || quoted.size() < 3) return std::nullopt;
      return quoted;
    }
    while (!done() && std::isalpha(static_cast<unsigned char>(peek()))) ++pos_;
    // On failure the position is not rewound; every caller then abandons the whole parse.
    if (pos_ - from < 3) return std::nullopt;
    return std::string(text_.substr(from, pos_ - from));
  }

  std::optional<int> number(int max) {
    int value = 0;
    // std::from_chars accepts a leading '-' but no '+', so a negative value is read and then
    // refused here; overflow fails too, and any failure leaves the position unchanged.
    auto [end, ec] = std::from_chars(text_.data() + pos_, text_.data() + text_.size(), value);
    if (ec != std::errc() || end == text_.data() + pos_ || value < 0 || value > max) {
      return std::nullopt;
    }
    pos_ = static_cast<size_t>(end - text_.data());
    return value;
  }

  // [+-]hh[:mm[:ss]] with hours up to `max_hours`.
  std::optional<seconds> duration(int max_hours) {
    // A '-' gives sign -1; otherwise an optional '+' is consumed and the sign is 1.
    int sign = take('-') ? -1 : (take('+'), 1);
    auto hours = number(max_hours);
    if (!hours) return std::nullopt;
    int parts[2] = {0, 0};
    for (int& part : parts) {
      if (!take(':')) break;
      auto read = number(59);
      if (!read) return std::nullopt;
      part = *read;
    }
    // Example: "-3" gives -10800 s and "5:30" gives 19800 s.
    return seconds{sign * (*hours * 3600 + parts[0] * 60 + parts[1])};
  }

  std::optional<PosixDayRule> day_rule() {
    PosixDayRule rule;
    std::optional<int> a, b, c;
    if (take('J')) {
      rule.kind = PosixDayRule::Kind::julian_no_leap;
      if (!(a = number(365)) || *a < 1) return std::nullopt;
      rule.day = *a;
    } else if (take('M')) {
      // Mm.w.d: month 1 to 12, week 1 to 5 (5 meaning the last), weekday 0 to 6 with 0 as Sunday.
      if (!(a = number(12)) || *a < 1 || !take('.') || !(b = number(5)) || *b < 1 || !take('.') ||
          !(c = number(6))) {
        return std::nullopt;
      }
      rule.month = *a, rule.week = *b, rule.weekday = *c;
    } else {
      rule.kind = PosixDayRule::Kind::zero_based;
      if (!(a = number(365))) return std::nullopt;
      rule.day = *a;
    }
    if (take('/')) {
      // The time of day may be signed and reach 167 hours, so a change can fall on a day other
      // than the one the rule names.
      auto time = duration(167);
      if (!time) return std::nullopt;
      rule.time = *time;
    }
    return rule;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// A POSIX offset counts west of UTC; ours east.
std::optional<LocalTimeType> local_type(Cursor& in, bool is_dst,
                                        std::optional<seconds> default_offset) {
  auto abbrev = in.abbrev();
  if (!abbrev) return std::nullopt;
  std::optional<seconds> west;
  // A summer type written without an offset ("EDT,M3.2.0,...") is followed directly by ',' and
  // takes the default; a standard type with no offset has no default and fails.
  if (in.peek() != ',' && !in.done()) west = in.duration(24);
  // Negated: "EST5" reads 5 h west and yields an offset of -18000 s.
  if (west) return LocalTimeType{-*west, is_dst, *abbrev};
  if (!default_offset) return std::nullopt;
  return LocalTimeType{*default_offset, is_dst, *abbrev};
}

date::sys_days rule_day(const PosixDayRule& rule, date::year year) {
  date::sys_days jan1 = date::sys_days{year / 1 / 1};
  switch (rule.kind) {
    case PosixDayRule::Kind::julian_no_leap:
      // Example: J60 is jan1 + 59 days, 1 March, in a common year; in a leap year the added day
      // makes it jan1 + 60, again 1 March.
      return jan1 + date::days{rule.day - 1 + (year.is_leap() && rule.day >= 60 ? 1 : 0)};
    case PosixDayRule::Kind::zero_based:
      return jan1 + date::days{rule.day};
    case PosixDayRule::Kind::month_week_day:
      break;
  }
  auto month = date::month{static_cast<unsigned>(rule.month)};
  auto weekday = date::weekday{static_cast<unsigned>(rule.weekday)};
  // Week 5 is the month's last such weekday, whether the month has four or five of them.
  if (rule.week == 5) return date::sys_days{year / month / weekday[date::last]};
  return date::sys_days{year / month / weekday[static_cast<unsigned>(rule.week)]};
}

}  // namespace

Result<PosixZone> parse_posix(std::string_view text) {
  Cursor in(text);
  PosixZone zone;
  auto standard = local_type(in, false, std::nullopt);
  if (!standard) return fail(ErrorCode::invalid_input, format("Invalid TZ rule '{}'", text));
  zone.standard = *standard;
  // Nothing after the standard part means no summer time: `daylight` stays unset.
  if (in.done()) return zone;
  // Without its own offset, summer time is one hour east of standard: EST5EDT gives -18000 s and
  // -14400 s.
  zone.daylight = local_type(in, true, standard->offset + std::chrono::hours{1});
  std::optional<PosixDayRule> start, end;
  if (!zone.daylight || !in.take(',') || !(start = in.day_rule()) || !in.take(',') ||
      !(end = in.day_rule()) || !in.done()) {
    return fail(ErrorCode::invalid_input, format("Invalid TZ rule '{}'", text));
  }
  zone.start = *start;
  zone.end = *end;
  return zone;
}

// Requires `zone.daylight`. Each change is read in the local time in force before it: the start by
// standard time, the end by summer time. Example: M3.2.0 at 02:00 with -05:00 lands at 07:00 UTC,
// and M11.1.0 at 02:00 with -04:00 lands at 06:00 UTC.
std::array<std::pair<date::sys_seconds, bool>, 2> posix_changes(const PosixZone& zone, int year) {
  auto at = [&](const PosixDayRule& rule, seconds offset_before) {
    return date::sys_seconds{rule_day(rule, date::year{year})} + rule.time - offset_before;
  };
  return {{{at(zone.start, zone.standard.offset), true},
           {at(zone.end, zone.daylight->offset), false}}};
}

}  // namespace quor::tzif
