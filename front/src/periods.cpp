// Periods as typed after --period, `quor week` and `timesheet send`: words,
// an ISO week, a month, a year, or one day read as every typed day is.
#include <array>
#include <cctype>
#include <string>
#include <utility>

#include "quor/front/typed_dates.hpp"
#include "quor/utils/strings.hpp"

namespace quor::front {
namespace {

// Empty text is not digits, so "" never reads as a year, week or month.
bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Lower case, blanks collapsed to one space, none around.
std::string words_of(std::string_view text) {
  std::string words;
  bool blank = false;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      // A blank is remembered only after some word, so leading blanks vanish, and a space is
      // written only before the next character, so trailing blanks vanish. Example: "  Last   Week
      // " becomes "last week".
      blank = !words.empty();
      continue;
    }
    if (blank) words += ' ';
    blank = false;
    words += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return words;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

DayRange whole_year(int year) { return {CivilDate(year, 1, 1), CivilDate(year, 12, 31)}; }

std::optional<DayRange> named_period(std::string_view words, CivilDate today) {
  if (words == "today") return DayRange{today, today};
  if (words == "yesterday") return DayRange{today.add_days(-1), today.add_days(-1)};
  if (words == "this week") return week_of(today);
  if (words == "last week") return week_of(today.add_days(-7));
  if (words == "this month") return month_of(today);
  // Last month is the month of the day before this month's first.
  if (words == "last month") return month_of(month_of(today).first.add_days(-1));
  if (words == "this year") return whole_year(today.year());
  if (words == "last year") return whole_year(today.year() - 1);
  return std::nullopt;
}

// Monday of ISO week 1: the week that holds 4 January.
CivilDate first_iso_monday(int year) { return week_of(CivilDate(year, 1, 4)).first; }

int iso_weeks_in(int year) {
  // Either 52 or 53: the days between two consecutive week-1 Mondays divided by 7.
  auto days = first_iso_monday(year + 1).days() - first_iso_monday(year).days();
  return static_cast<int>(days.count() / 7);
}

// "2026-w50" (lower case), else nullopt with nothing set.
std::optional<Result<DayRange>> iso_week(std::string_view text, std::string_view words) {
  size_t mark = words.find("-w");
  // The "-w" must follow exactly four digits, so "yyyy-w5" and "yyyy-w05" pass while other lengths
  // fall through to the other forms.
  if (mark != 4 || !all_digits(words.substr(0, 4))) return std::nullopt;
  // Everything after "-w" must be one or two digits.
  std::string_view week_text = words.substr(6);
  if (week_text.empty() || week_text.size() > 2 || !all_digits(week_text)) return std::nullopt;
  int year = std::stoi(std::string(words.substr(0, 4)));
  int week = std::stoi(std::string(week_text));
  // Year 0 gets 0 weeks, so every week of it is refused with the W00 bound.
  int weeks = year >= 1 ? iso_weeks_in(year) : 0;
  if (week < 1 || week > weeks) {
    return fail(ErrorCode::invalid_input, format("'{}' is not a week: {} has weeks W01 to W{}",
                                                 upper(text), words.substr(0, 4), weeks));
  }
  CivilDate monday = first_iso_monday(year).add_days(7 * (week - 1));
  return DayRange{monday, monday.add_days(6)};
}

// "2026-12" or "2026-1", else nullopt.
std::optional<Result<DayRange>> month(std::string_view text, std::string_view words) {
  size_t dash = words.find('-');
  // The first dash must follow four digits; other texts are left to the later forms.
  if (dash != 4 || !all_digits(words.substr(0, 4))) return std::nullopt;
  std::string_view month_text = words.substr(5);
  // One or two digits after the dash, so a month may be typed with or without its leading zero.
  if (month_text.empty() || month_text.size() > 2 || !all_digits(month_text)) return std::nullopt;
  int year = std::stoi(std::string(words.substr(0, 4)));
  unsigned number = static_cast<unsigned>(std::stoi(std::string(month_text)));
  if (number < 1 || number > 12) {
    return fail(ErrorCode::invalid_input, format("'{}' has no month {}", text, number));
  }
  // Year 0000 passes the digit check but is refused here.
  if (year < 1) return fail(ErrorCode::invalid_input, format("'{}' is not a month", text));
  return month_of(CivilDate(year, number, 1));
}

}  // namespace

DayRange week_of(CivilDate day) {
  // iso_encoding counts Monday as 1 and Sunday as 7, so from_monday runs 0 to 6.
  unsigned from_monday = date::weekday(day.days()).iso_encoding() - 1;
  CivilDate monday = day.add_days(-static_cast<int>(from_monday));
  return {monday, monday.add_days(6)};
}

int iso_week_number(CivilDate day) {
  CivilDate monday = week_of(day).first;
  // A week at the turn of the year counts in the year that holds its Thursday, so its Monday may
  // lie in the year before.
  int year = monday.add_days(3).year();  // the week is the year of its Thursday
  return static_cast<int>((monday.days() - first_iso_monday(year).days()).count() / 7) + 1;
}

DayRange month_of(CivilDate day) {
  date::year_month_day_last last(day.ymd.year(), date::month_day_last(day.ymd.month()));
  return {CivilDate(day.year(), day.month(), 1), CivilDate(date::year_month_day(last))};
}

Result<DayRange> read_period(std::string_view text, CivilDate today, const TimeZone* zone) {
  std::string words = words_of(text);
  // Order matters: named words, then ISO week, then month, then a bare four-digit year, then a
  // single day, each form tried only when the earlier ones did not match.
  if (auto named = named_period(words, today)) return *named;
  if (auto week = iso_week(text, words)) return *week;
  if (auto whole_month = month(text, words)) return *whole_month;
  // Four digits alone are a whole year, checked after the month form so "yyyy-m" is not mistaken
  // for it.
  if (words.size() == 4 && all_digits(words)) {
    int year = std::stoi(words);
    if (year < 1) return fail(ErrorCode::invalid_input, format("'{}' is not a year", text));
    return whole_year(year);
  }
  // typed_date_refusal gets the text first, and its failure is returned before read_day is tried.
  if (auto refusal = typed_date_refusal(text, today)) return fail(std::move(*refusal));
  auto day = read_day(text, today, zone);
  if (!day) {
    return fail(ErrorCode::invalid_input,
                format("'{}' is not a period: use {}", text, kPeriodForms));
  }
  return DayRange{*day, *day};
}

}  // namespace quor::front
