// The grammar of natural-language dates (forms listed in natural_date.hpp):
// a recursive-descent reader over the tokens of natural_lexer, then the
// meaning of what it read against the reference instant.
#include <array>
#include <optional>

#include "quor/utils/natural_date.hpp"
#include "quor/utils/strings.hpp"
#include "utils/natural_lexer.hpp"

namespace quor {
namespace {

using natural::Token;
using Kind = natural::Token::Kind;

// Every failure of the reader is a text that does not read as a date or time.
std::unexpected<Error> unreadable(std::string message) {
  return fail(ErrorCode::invalid_input, std::move(message));
}

// Sunday comes first so that a position in this array equals date::weekday's c_encoding, which
// weekday() relies on.
constexpr std::array<const char*, 7> kWeekdays = {"sunday",   "monday", "tuesday", "wednesday",
                                                  "thursday", "friday", "saturday"};
constexpr std::array<const char*, 12> kMonths = {
    "january", "february", "march",     "april",   "may",      "june",
    "july",    "august",   "september", "october", "november", "december"};

// A full name, or a prefix of at least three letters ("wed", "thurs", "sept").
int index_of(const std::string& word, const auto& names) {
  // Names are tried in order and the first one the word prefixes wins: "jun" gives 5 (June) and
  // "thurs" gives 4. A word longer than the name never matches, and one or two letters always give
  // -1.
  if (word.size() < 3) return -1;
  for (size_t i = 0; i < names.size(); ++i) {
    if (std::string_view(names[i]).starts_with(word)) return static_cast<int>(i);
  }
  return -1;
}

enum class Unit { second, minute, hour, day, week, month, year };

// Only exact matches count, and "m" means minute; months need "mo", "mth" or a longer form.
std::optional<Unit> unit_of(const std::string& w) {
  auto in = [&](std::initializer_list<const char*> names) {
    for (const char* n : names) {
      if (w == n) return true;
    }
    return false;
  };
  if (in({"s", "sec", "secs", "second", "seconds"})) return Unit::second;
  if (in({"m", "min", "mins", "minute", "minutes"})) return Unit::minute;
  if (in({"h", "hr", "hrs", "hour", "hours"})) return Unit::hour;
  if (in({"d", "day", "days"})) return Unit::day;
  if (in({"w", "wk", "wks", "week", "weeks"})) return Unit::week;
  if (in({"mo", "mth", "mths", "month", "months"})) return Unit::month;
  if (in({"y", "yr", "yrs", "year", "years"})) return Unit::year;
  return std::nullopt;
}

struct TimeOfDay {
  int hour, minute, second;
};

// Reads one token list with a single cursor, pos_. Each rule advances pos_ past what it consumed
// and returns an error when the text does not fit. read() picks the rules and fails if any token
// is left over.
class Reader {
 public:
  Reader(std::string_view text, std::vector<Token> tokens, const ZonedInstant& reference,
         RepeatedTime repeated)
      : text_(text), tokens_(std::move(tokens)), ref_(reference),
        ref_day_(reference.local_date()), repeated_(repeated) {}

  // The order matters. A lone "now" is tried first, then relative offsets, then a clock time or a
  // calendar date, each optionally followed by the other. So "3pm tomorrow", "tomorrow at 15:00"
  // and "2025-04-01T09:30" all parse; the lexer splits "01T09" into number, word "t", number.
  Result<ZonedInstant> read() {
    if (tokens_.empty()) return unreadable("nothing to read");
    if (tokens_.size() == 1 && is_word(0, "now")) return ref_;
    if (looks_relative()) return relative();
    std::optional<CivilDate> day;
    std::optional<TimeOfDay> time;
    if (starts_time()) {
      time = QUOR_TRY(clock_time());
      // The `||` chain consumes at most one connector, and its result is deliberately ignored.
      accept_word("on") || accept_punct(',');
      if (!at_end()) day = QUOR_TRY(calendar_date());
    } else {
      day = QUOR_TRY(calendar_date());
      accept_word("at") || accept_word("t") || accept_punct(',');
      if (!at_end()) time = QUOR_TRY(clock_time());
    }
    if (!at_end()) return not_understood();
    return combine(day, time);
  }

 private:
  // A view into the caller's text, used only in messages; the text must outlive the Reader.
  std::string_view text_;
  std::vector<Token> tokens_;
  size_t pos_ = 0;
  ZonedInstant ref_;
  CivilDate ref_day_;
  RepeatedTime repeated_;

  // ---- token access ----
  bool at_end() const { return pos_ >= tokens_.size(); }
  const Token* peek(size_t ahead = 0) const {
    return pos_ + ahead < tokens_.size() ? &tokens_[pos_ + ahead] : nullptr;
  }
  bool is_word(size_t ahead, const char* w) const {
    const Token* t = peek(ahead);
    return t && t->kind == Kind::word && t->lower == w;
  }
  bool is_punct(size_t ahead, char c) const {
    const Token* t = peek(ahead);
    // lower[0] is enough because the lexer makes every punct token exactly one character.
    return t && t->kind == Kind::punct && t->lower[0] == c;
  }
  bool is_number(size_t ahead) const {
    const Token* t = peek(ahead);
    return t && t->kind == Kind::number;
  }
  bool accept_word(const char* w) { return is_word(0, w) ? (++pos_, true) : false; }
  bool accept_punct(char c) { return is_punct(0, c) ? (++pos_, true) : false; }

  // When every token has been consumed, the message says the text is incomplete. Otherwise it
  // quotes the token at the cursor as written.
  std::unexpected<Error> not_understood() const {
    if (at_end()) return unreadable(format("incomplete date or time: '{}'", text_));
    return unreadable(format("did not understand '{}' in '{}'", peek()->raw, text_));
  }
  Result<long> number() {
    if (!is_number(0)) return not_understood();
    return tokens_[pos_++].value;
  }

  // ---- relative offsets ----
  bool looks_relative() const {
    size_t count_at = is_word(0, "in") ? 1 : 0;
    const Token* count = peek(count_at);
    const Token* unit = peek(count_at + 1);
    bool counted = count && (count->kind == Kind::number || count->lower == "a" || count->lower == "an");
    return counted && unit && unit->kind == Kind::word && unit_of(unit->lower).has_value();
  }

  // "a"/"an" count as 1, and the `++pos_` skips the count token in either case. Without "in", the
  // offset must end with "ago" or "from now". "2 weeks ago" traces to shift(-2, week), then
  // shift_days(-14). "in 2 days ago" leaves "ago" unread and fails.
  Result<ZonedInstant> relative() {
    bool ahead = accept_word("in");
    long count = is_number(0) ? tokens_[pos_].value : 1;
    ++pos_;
    Unit unit = *unit_of(tokens_[pos_++].lower);
    if (!ahead) {
      if (accept_word("from")) {
        if (!accept_word("now")) return not_understood();
        ahead = true;
      } else if (!accept_word("ago")) {
        return not_understood();
      }
    }
    if (!at_end()) return not_understood();
    return shift(ahead ? count : -count, unit);
  }

  Result<ZonedInstant> shift(long n, Unit unit) {
    switch (unit) {
      case Unit::second: return shift_time(std::chrono::seconds{n});
      case Unit::minute: return shift_time(std::chrono::minutes{n});
      case Unit::hour: return shift_time(std::chrono::hours{n});
      case Unit::day: return shift_days(n);
      case Unit::week: return shift_days(n * 7);
      case Unit::month: return shift_months(n);
      case Unit::year: return shift_months(n * 12);
    }
    return not_understood();
  }

  std::unexpected<Error> out_of_range() const {
    return unreadable(format("date out of range: '{}'", text_));
  }
  // Seconds, minutes and hours move the absolute instant, so the local clock can change across a
  // clock shift. The ±(24·366·200)-hour cap bounds the addition before the year is checked against
  // kMinYear..kMaxYear.
  Result<ZonedInstant> shift_time(std::chrono::seconds by) {
    if (by > std::chrono::hours{24 * 366 * 200} || by < -std::chrono::hours{24 * 366 * 200}) {
      return out_of_range();
    }
    ZonedInstant moved = ref_ + by;
    int year = moved.local_date().year();
    if (year < kMinYear || year > kMaxYear) return out_of_range();
    return moved;
  }
  // Days and weeks keep the reference's wall-clock time on the new day. The ±366·300 bound keeps
  // the int cast in range.
  Result<ZonedInstant> shift_days(long days) {
    if (days > 366L * 300 || days < -366L * 300) return out_of_range();
    return at_same_wall_clock(ref_day_.add_days(static_cast<int>(days)));
  }
  // A month that is too short clamps to its last day: Jan 31 plus one month gives Feb 31, which is
  // not ok(), so it becomes Feb 28 or 29. Years are 12 months, so Feb 29 plus one year gives Feb
  // 28.
  Result<ZonedInstant> shift_months(long months) {
    if (months > 12L * 300 || months < -12L * 300) return out_of_range();
    auto ymd = ref_day_.ymd + date::months(static_cast<int>(months));
    if (!ymd.ok()) ymd = ymd.year() / ymd.month() / date::last;
    return at_same_wall_clock(CivilDate(ymd));
  }
  // Builds the new local date-time from the reference's local time of day and lets
  // resolve_local_leniently settle it in the reference zone.
  Result<ZonedInstant> at_same_wall_clock(CivilDate day) {
    if (day.year() < kMinYear || day.year() > kMaxYear) return out_of_range();
    LocalDateTime local = ref_.local_time();
    Nanos time_of_day = local - date::floor<date::days>(local);
    LocalDateTime moved = LocalDateTime(day.days().time_since_epoch()) + time_of_day;
    return resolve_local_leniently(ref_.zone(), moved);
  }

  // ---- calendar dates ----
  Result<CivilDate> calendar_date() {
    if (accept_word("today")) return ref_day_;
    if (accept_word("yesterday")) return ref_day_.add_days(-1);
    if (accept_word("tomorrow")) return ref_day_.add_days(1);
    if (accept_word("last")) return weekday(-1);
    if (accept_word("next")) return weekday(1);
    if (accept_word("this")) return weekday(0);
    if (const Token* t = peek(); t && t->kind == Kind::word) {
      if (index_of(t->lower, kWeekdays) >= 0) return weekday(0);
      if (index_of(t->lower, kMonths) >= 0) return month_first();
    }
    if (!is_number(0)) return not_understood();
    if (peek()->raw.size() == 4 && (is_punct(1, '-') || is_punct(1, '/'))) return year_first();
    if (is_punct(1, '/') || is_punct(1, '.') || is_punct(1, '-')) return day_first_numeric();
    return day_first_named();
  }

  // `direction` -1: 1-7 days back; 1: 1-7 days ahead; 0: 0-6 days back.
  Result<CivilDate> weekday(int direction) {
    const Token* t = peek();
    int wanted = t && t->kind == Kind::word ? index_of(t->lower, kWeekdays) : -1;
    if (wanted < 0) return not_understood();
    ++pos_;
    // Sunday is 0 in c_encoding, matching kWeekdays.
    int today = static_cast<int>(date::weekday(ref_day_.days()).c_encoding());
    // `back` is the number of days since the wanted weekday last fell, counting 0 for today. With
    // a Wednesday reference and Monday wanted, back is 2: "last" gives -2, "next" gives +5, and
    // "this" or a bare name gives -2. With Wednesday wanted, back is 0, so "last" gives -7, "next"
    // +7 and "this" 0.
    int back = (today - wanted + 7) % 7;
    if (direction < 0) return ref_day_.add_days(back == 0 ? -7 : -back);
    if (direction > 0) return ref_day_.add_days(back == 0 ? 7 : 7 - back);
    return ref_day_.add_days(-back);
  }

  // The second separator must repeat the first, so "2025-04/01" fails. Month and day ranges are
  // left to checked_date.
  Result<CivilDate> year_first() {
    long y = tokens_[pos_++].value;
    char sep = tokens_[pos_++].lower[0];
    long m = QUOR_TRY(number());
    if (!accept_punct(sep)) return not_understood();
    long d = QUOR_TRY(number());
    return checked_date(y, m, d);
  }

  // The day comes first, so "1/4" is 1 April. Without a year part, the reference year is used. A
  // two-digit year gets 2000 added ("01.04.25" gives 2025), and any other length except four is
  // refused.
  Result<CivilDate> day_first_numeric() {
    long d = tokens_[pos_++].value;
    char sep = tokens_[pos_++].lower[0];
    long m = QUOR_TRY(number());
    long y = ref_day_.year();
    if (accept_punct(sep)) {
      const Token* year = peek();
      if (!year || year->kind != Kind::number) return not_understood();
      if (year->raw.size() != 2 && year->raw.size() != 4) return not_understood();
      y = year->raw.size() == 2 ? 2000 + year->value : year->value;
      ++pos_;
    }
    return checked_date(y, m, d);
  }

  // "1 April", "1st of April 2025".
  Result<CivilDate> day_first_named() {
    long d = tokens_[pos_++].value;
    accept_ordinal();
    accept_word("of");
    const Token* t = peek();
    int m = t && t->kind == Kind::word ? index_of(t->lower, kMonths) : -1;
    if (m < 0) return not_understood();
    ++pos_;
    // index_of is 0-based, hence the +1.
    return checked_date(optional_year(), m + 1, d);
  }

  // "April 1", "Apr 1st, 2025".
  Result<CivilDate> month_first() {
    // This cannot be -1 here, because calendar_date calls it only after index_of matched this same
    // token.
    int m = index_of(tokens_[pos_++].lower, kMonths);
    long d = QUOR_TRY(number());
    accept_ordinal();
    return checked_date(optional_year(), m + 1, d);
  }

  void accept_ordinal() {
    accept_word("st") || accept_word("nd") || accept_word("rd") || accept_word("th");
  }

  // A four-digit year, with an optional comma before it; not the hour of a time.
  long optional_year() {
    size_t at = is_punct(0, ',') ? 1 : 0;
    const Token* t = peek(at);
    // "Apr 1, 2025" consumes the comma and the year. With no year, pos_ stays on the comma, so
    // read() can take it as a connector before a time.
    if (t && t->kind == Kind::number && t->raw.size() == 4 && !is_punct(at + 1, ':')) {
      pos_ += at + 1;
      return t->value;
    }
    return ref_day_.year();
  }

  // Month and day are range-checked before trusting ymd.ok(), which still catches "2025-02-30". A
  // valid date outside kMinYear..kMaxYear is reported as out of range instead.
  Result<CivilDate> checked_date(long y, long m, long d) {
    CivilDate day(static_cast<int>(y), static_cast<unsigned>(m), static_cast<unsigned>(d));
    if (m < 1 || m > 12 || d < 1 || d > 31 || !day.ymd.ok()) {
      return unreadable(format("invalid date {}-{}-{} in '{}'", y, m, d, text_));
    }
    if (y < kMinYear || y > kMaxYear) return out_of_range();
    return day;
  }

  // ---- clock times ----
  bool starts_time() const {
    if (is_word(0, "noon") || is_word(0, "midnight")) return true;
    return is_number(0) && (is_punct(1, ':') || is_meridiem(1));
  }
  // Accepts "am"/"pm" and the dotted forms, which the lexer delivers as three tokens: "a" "." "m".
  bool is_meridiem(size_t ahead) const {
    return is_word(ahead, "am") || is_word(ahead, "pm") ||
           ((is_word(ahead, "a") || is_word(ahead, "p")) && is_punct(ahead + 1, '.') &&
            is_word(ahead + 2, "m"));
  }
  // 0 for am, 12 for pm, nothing without a marker.
  std::optional<int> meridiem() {
    if (!is_meridiem(0)) return std::nullopt;
    bool pm = peek()->lower[0] == 'p';
    // A one-letter first token marks the dotted form: skip "p", ".", "m", then an optional final
    // ".".
    bool dotted = peek()->lower.size() == 1;  // "p.m."
    pos_ += dotted ? 3 : 1;
    if (dotted) accept_punct('.');
    return pm ? 12 : 0;
  }

  // A bare number such as "3" is refused; minutes or a marker are required. Minutes and seconds
  // must have exactly two digits, so "9:5" fails. With a marker, the hour must be 1-12 and h % 12
  // + half maps 12am to 0, 12pm to 12 and 3pm to 15.
  Result<TimeOfDay> clock_time() {
    if (accept_word("noon")) return TimeOfDay{12, 0, 0};
    if (accept_word("midnight")) return TimeOfDay{0, 0, 0};
    long h = QUOR_TRY(number());
    long m = 0, s = 0;
    bool has_minutes = accept_punct(':');
    if (has_minutes) {
      m = QUOR_TRY(two_digits());
      if (accept_punct(':')) s = QUOR_TRY(two_digits());
    }
    std::optional<int> half = meridiem();
    if (!half && !has_minutes) return not_understood();
    if (half) {
      if (h < 1 || h > 12) return unreadable(format("hour {} out of range in '{}'", h, text_));
      h = h % 12 + *half;
    }
    if (h > 23 || m > 59 || s > 59) {
      return unreadable(format("time out of range in '{}'", text_));
    }
    return TimeOfDay{static_cast<int>(h), static_cast<int>(m), static_cast<int>(s)};
  }
  Result<long> two_digits() {
    if (!is_number(0) || peek()->raw.size() != 2) return not_understood();
    return tokens_[pos_++].value;
  }

  // ---- meaning ----
  Result<ZonedInstant> combine(std::optional<CivilDate> day, std::optional<TimeOfDay> time) {
    if (!time) {
      auto start = make_local_time(*day, 0, 0);
      if (!start) return out_of_range();
      return resolve_local_leniently(ref_.zone(), *start);
    }
    CivilDate on = day.value_or(ref_day_);
    auto local = make_local_time(on, time->hour, time->minute, time->second);
    if (!local) return out_of_range();
    LocalLookup found = lookup_local(ref_.zone(), *local);
    // The message shows only HH:MM, even when seconds were given.
    std::string clock = date::format("%H:%M", date::floor<std::chrono::minutes>(*local));
    if (found.kind == LocalResolution::nonexistent) {
      return unreadable(
          format("{} does not exist on {} in {}", clock, on.to_string(), ref_.zone_name()));
    }
    // A repeated wall time takes the earlier or later instant as requested, or fails when
    // RepeatedTime::refused.
    if (found.kind == LocalResolution::ambiguous && repeated_ != RepeatedTime::refused) {
      return repeated_ == RepeatedTime::first ? *found.earliest : *found.latest;
    }
    if (found.kind == LocalResolution::ambiguous) {
      return unreadable(
          format("{} occurs twice on {} in {}", clock, on.to_string(), ref_.zone_name()));
    }
    return *found.earliest;
  }
};

}  // namespace

Result<ZonedInstant> parse_natural_instant(std::string_view text, const ZonedInstant& reference,
                                           RepeatedTime repeated) {
  std::vector<natural::Token> tokens = QUOR_TRY(natural::tokenize(text));
  // Tokens hold views into `text`, which stays alive for the whole call.
  return Reader(text, std::move(tokens), reference, repeated).read();
}

}  // namespace quor
