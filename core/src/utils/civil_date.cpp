/*
 * Converts a CivilDate to and from the YYYY-MM-DD form. to_string writes years 0 to 9999 digit by
 * digit and falls back to snprintf otherwise. parse accepts exactly ten characters and refuses any
 * date the ymd check rejects.
 */
#include "quor/utils/civil_date.hpp"

#include <cstdio>

namespace quor {

std::string CivilDate::to_string() const {
  // Written digit by digit for the usual years: it names every day file read.
  int y = year();
  unsigned m = month(), d = day();
  // For example, 2024-03-07 gives '2','0','2','4','-','0','3','-','0','7'. A year such as -5 takes
  // the snprintf path, where %04d writes "-005".
  if (y >= 0 && y <= 9999 && m <= 99 && d <= 99) {
    char text[10] = {static_cast<char>('0' + y / 1000),     static_cast<char>('0' + y / 100 % 10),
                     static_cast<char>('0' + y / 10 % 10),  static_cast<char>('0' + y % 10),
                     '-',
                     static_cast<char>('0' + m / 10),       static_cast<char>('0' + m % 10),
                     '-',
                     static_cast<char>('0' + d / 10),       static_cast<char>('0' + d % 10)};
    return std::string(text, sizeof text);
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", year(), month(), day());
  return buf;
}

std::optional<CivilDate> CivilDate::parse(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto digits = [&](size_t from, size_t n) -> std::optional<int> {
    int v = 0;
    for (size_t i = from; i < from + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  auto y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
  if (!y || !m || !d) return std::nullopt;
  CivilDate out(*y, static_cast<unsigned>(*m), static_cast<unsigned>(*d));
  // Well-formed digits can still name no date; out.ymd.ok() decides, and a false result gives
  // nullopt.
  if (!out.ymd.ok()) return std::nullopt;
  return out;
}

}  // namespace quor
