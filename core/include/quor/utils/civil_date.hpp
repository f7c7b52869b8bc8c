// A calendar date without a zone (year, month, day), written "%Y-%m-%d" in
// file names, files and messages.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include <date/date.h>

namespace quor {

struct CivilDate {
  date::year_month_day ymd;

  CivilDate() : ymd(date::year{1970} / 1 / 1) {}
  explicit CivilDate(date::year_month_day v) : ymd(v) {}
  CivilDate(int y, unsigned m, unsigned d) : ymd(date::year{y} / m / d) {}
  explicit CivilDate(date::sys_days days) : ymd(days) {}

  int year() const { return static_cast<int>(ymd.year()); }
  unsigned month() const { return static_cast<unsigned>(ymd.month()); }
  unsigned day() const { return static_cast<unsigned>(ymd.day()); }
  date::sys_days days() const { return date::sys_days(ymd); }
  CivilDate add_days(int n) const { return CivilDate(days() + date::days{n}); }

  // "YYYY-MM-DD" (four-digit year, zero padded).
  std::string to_string() const;
  // Parses exactly "YYYY-MM-DD" naming a real date.
  static std::optional<CivilDate> parse(std::string_view text);

  friend bool operator==(const CivilDate& a, const CivilDate& b) { return a.ymd == b.ymd; }
  friend auto operator<=>(const CivilDate& a, const CivilDate& b) { return a.days() <=> b.days(); }
};

}  // namespace quor
