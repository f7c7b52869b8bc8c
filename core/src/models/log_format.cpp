#include "quor/models/log_format.hpp"

#include <algorithm>
#include <vector>

#include <re2/re2.h>

#include "quor/utils/strings.hpp"

namespace quor {
namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view trim_blanks(std::string_view text) {
  auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (true) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

bool is_key_line(std::string_view line) {
  if (line.find('=') == std::string_view::npos) return false;
  if (line.empty() || line.front() == ' ' || line.front() == '\t') return false;
  return trim_blanks(line).front() != '#';
}

std::string_view key_of(std::string_view line) { return trim_blanks(line.substr(0, line.find('='))); }

std::string count_text(int64_t count, std::string_view unit) {
  return format("{} {}{}", count, unit, count == 1 ? "" : "s");
}

}  // namespace

std::string comment_derived_values(std::string text) {
  static const RE2 kDerived{std::string(DERIVED_VALUE_REGEX)};
  RE2::GlobalReplace(&text, kDerived, R"(# \1)");
  return text;
}

std::string align_key_lines(std::string_view text) {
  auto lines = split_lines(text);
  size_t width = 0;
  for (auto line : lines) {
    if (is_key_line(line)) width = std::max(width, key_of(line).size());
  }
  std::string out;
  out.reserve(text.size() + lines.size() * 8);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    auto line = lines[i];
    auto eq = line.find('=');
    if (!is_key_line(line) || line.find('=', eq + 1) != std::string_view::npos) {
      out += line;
      continue;
    }
    auto key = key_of(line);
    out += key;
    out.append(width - key.size(), ' ');
    out += " = ";
    out += trim_blanks(line.substr(eq + 1));
  }
  return out;
}

std::string duration_text(std::chrono::nanoseconds duration) {
  int64_t total = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  int64_t hours = total / 3600;
  int64_t minutes = total % 3600 / 60;
  int64_t seconds = total % 60;
  std::vector<std::string> pieces;
  if (hours != 0) pieces.push_back(count_text(hours, "hour"));
  if (minutes != 0) pieces.push_back(count_text(minutes, "minute"));
  if (seconds != 0 || pieces.empty()) pieces.push_back(count_text(seconds, "second"));
  if (pieces.size() == 1) return pieces[0];
  if (pieces.size() == 2) return format("{} and {}", pieces[0], pieces[1]);
  return format("{}, {} and {}", pieces[0], pieces[1], pieces[2]);
}

std::string comment_safe(std::string_view name) {
  std::string out(name.substr(0, name.find_first_of("\r\n")));
  for (char& c : out) {
    auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7F) c = ' ';
  }
  return out;
}

}  // namespace quor
