// The refusal of numeric dates whose day and month could swap, and the day
// and time readers that apply it before the module's natural reader.
#include "quor/front/typed_dates.hpp"

#include <array>
#include <string>
#include <vector>

#include "quor/utils/strings.hpp"

namespace quor::front {
namespace {

// The text cut the way the natural reader cuts it (blanks only separate):
// runs of digits, single separators, and anything else.
struct Piece {
  enum class Kind { number, separator, other };
  Kind kind;
  size_t begin;
  size_t end;
  char separator = 0;
  unsigned value = 0;  // numbers of one or two digits only
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Space and the control characters tab through carriage return.
bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_separator(char c) { return c == '/' || c == '.' || c == '-' || c == ':' || c == ','; }

// Blanks only end a piece, so "3 / 4" and "3/4" cut alike; each other non-digit character is a
// piece of its own.
std::vector<Piece> pieces_of(std::string_view text) {
  std::vector<Piece> pieces;
  for (size_t i = 0; i < text.size();) {
    if (is_blank(text[i])) {
      ++i;
    } else if (is_digit(text[i])) {
      Piece piece{Piece::Kind::number, i, i};
      while (piece.end < text.size() && is_digit(text[piece.end])) {
        // Only the first two digits build the value: "2026" holds 20, its length still kept in
        // begin and end.
        if (piece.end - i < 2) piece.value = piece.value * 10 + (text[piece.end] - '0');
        ++piece.end;
      }
      pieces.push_back(piece);
      i = piece.end;
    } else {
      bool separator = is_separator(text[i]);
      pieces.push_back({separator ? Piece::Kind::separator : Piece::Kind::other, i, i + 1,
                        separator ? text[i] : '\0'});
      ++i;
    }
  }
  return pieces;
}

size_t digits(const Piece& p) { return p.end - p.begin; }

// `which` lists the separator characters accepted here.
bool separator_at(const std::vector<Piece>& pieces, size_t i, std::string_view which) {
  return i < pieces.size() && pieces[i].kind == Piece::Kind::separator &&
         which.find(pieces[i].separator) != std::string_view::npos;
}

bool number_at(const std::vector<Piece>& pieces, size_t i) {
  return i < pieces.size() && pieces[i].kind == Piece::Kind::number;
}

constexpr std::array<const char*, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// "2026-04-03 (3 April)".
std::string shown(CivilDate day) {
  // month() counts from 1, hence the -1 into the name table.
  return format("{} ({} {})", day.to_string(), day.day(), kMonthNames[day.month() - 1]);
}

std::optional<CivilDate> date_of(int year, unsigned month, unsigned day) {
  CivilDate date(year, month, day);
  // Combinations such as month 13, or day 31 in a 30-day month, give nullopt.
  if (!date.ymd.ok()) return std::nullopt;
  return date;
}

// A numeric date as written: its day-first and month-first readings.
struct NumericDate {
  std::string_view text;
  std::optional<CivilDate> day_first;
  std::optional<CivilDate> month_first;
};

std::optional<Error> refusal_of(const NumericDate& date) {
  const auto& [text, day_first, month_first] = date;
  // "3/4" reads as two valid, different dates and is refused; "5/5" reads the same date both ways
  // and passes.
  if (day_first && month_first && *day_first != *month_first) {
    return Error(ErrorCode::invalid_input,
                 format("'{}' is ambiguous: write the date as YYYY-MM-DD, here {} or {}", text,
                        shown(*day_first), shown(*month_first)));
  }
  // Only the month-first reading is valid: for "4/13" the day-first one would need month 13, which
  // the message names.
  if (!day_first && month_first) {
    return Error(ErrorCode::invalid_input,
                 format("'{}' has no month {}: write the date as YYYY-MM-DD, here {}", text,
                        month_first->day(), shown(*month_first)));
  }
  if (!day_first && !month_first) {
    return Error(ErrorCode::invalid_input,
                 format("'{}' is not a date: write dates as YYYY-MM-DD", text));
  }
  // Only the day-first reading valid, as in "13/4", is accepted.
  return std::nullopt;
}

// The numeric date starting at pieces[i] ("3/4", "03-04-2026", "12.01.26"),
// or nullopt with `next` past what was looked at. A year written first
// (2026-04-03) and a longer chain of numbers (1/2/3/4) are no such date.
std::optional<NumericDate> numeric_date_at(std::string_view text,
                                           const std::vector<Piece>& pieces, size_t i,
                                           CivilDate today, size_t& next) {
  // By default the scan moves on one piece.
  next = i + 1;
  if (!number_at(pieces, i) || !separator_at(pieces, i + 1, "/.-") || !number_at(pieces, i + 2)) {
    return std::nullopt;
  }
  char separator = pieces[i + 1].separator;
  size_t last = i + 2;
  int year = today.year();
  // A year is taken only after the same separator again: "3/4-2026" keeps last at the second
  // number, and the '-' after it rejects the whole.
  if (separator_at(pieces, i + 3, {&separator, 1}) && number_at(pieces, i + 4)) {
    last = i + 4;
    size_t year_digits = digits(pieces[last]);
    if (year_digits == 2) {
      year = 2000 + static_cast<int>(pieces[last].value);
    } else if (year_digits == 4) {
      year = std::stoi(std::string(text.substr(pieces[last].begin, 4)));
    } else {
      year = -1;  // the natural reader takes no such year
    }
  }
  next = last + 1;
  // "2026-04-03" is skipped whole, its first number having four digits; in "1/2/3/4" the separator
  // after the third number rejects it. A number right after a separator or ':' is the tail of
  // something longer, such as a time.
  bool after_separator = i > 0 && separator_at(pieces, i - 1, "/.-:");
  if (after_separator || separator_at(pieces, last + 1, "/.-") || digits(pieces[i]) > 2 ||
      digits(pieces[i + 2]) > 2 || year < 0) {
    return std::nullopt;
  }
  unsigned first = pieces[i].value, second = pieces[i + 2].value;
  // Day-first puts the second number in the month, month-first the first.
  return NumericDate{text.substr(pieces[i].begin, pieces[last].end - pieces[i].begin),
                     date_of(year, second, first), date_of(year, first, second)};
}

}  // namespace

std::optional<Error> typed_date_refusal(std::string_view text, CivilDate today) {
  std::vector<Piece> pieces = pieces_of(text);
  // next always passes i, so each piece is reached at most once; the first refused date ends the
  // scan.
  for (size_t i = 0, next = 0; i < pieces.size(); i = next) {
    std::optional<NumericDate> date = numeric_date_at(text, pieces, i, today, next);
    if (!date) continue;
    if (auto refusal = refusal_of(*date)) return refusal;
  }
  return std::nullopt;
}

Result<CivilDate> read_day(std::string_view text, CivilDate today, const TimeZone* zone) {
  // The refusal runs before the natural reader, which never sees an ambiguous numeric date.
  if (auto refusal = typed_date_refusal(text, today)) return fail(std::move(*refusal));
  auto day = parse_natural_date(text, today, zone);
  // A failed parse becomes invalid_input carrying the reader's own text.
  if (!day) return fail(ErrorCode::invalid_input, day.error().text());
  return *day;
}

Result<ZonedInstant> read_time(std::string_view text, CivilDate today, const ZonedInstant& now,
                               RepeatedTime repeated) {
  if (auto refusal = typed_date_refusal(text, today)) return fail(std::move(*refusal));
  auto moment = parse_natural_datetime(text, today, now, repeated);
  if (!moment) return fail(ErrorCode::invalid_input, moment.error().text());
  return *moment;
}

}  // namespace quor::front
