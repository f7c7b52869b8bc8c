// Small text helpers shared by the whole core: "{}" formatting of messages
// (the standard library's std::format is missing from GCC 12) and UTF-8
// checks.
#pragma once

#include <charconv>
#include <concepts>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>

namespace quor {

namespace detail {
inline void append_arg(std::string& out, std::string_view v) { out += v; }
inline void append_arg(std::string& out, const std::string& v) { out += v; }
inline void append_arg(std::string& out, const char* v) { out += v; }
inline void append_arg(std::string& out, char v) { out += v; }
inline void append_arg(std::string& out, const std::filesystem::path& v) { out += v.string(); }
// Whole numbers as a stream writes them (in the classic locale), without
// building a stream and its locale: messages and log lines format many.
// Character types stay characters, as a stream shows them.
template <class T>
  requires std::integral<T> && (!std::same_as<T, bool>) && (!std::same_as<T, char>) &&
           (!std::same_as<T, signed char>) && (!std::same_as<T, unsigned char>) &&
           (!std::same_as<T, wchar_t>) && (!std::same_as<T, char8_t>) &&
           (!std::same_as<T, char16_t>) && (!std::same_as<T, char32_t>)
void append_arg(std::string& out, const T& v) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}
template <class T>
void append_arg(std::string& out, const T& v) {
  std::ostringstream s;
  s << v;
  out += s.str();
}
inline void format_rest(std::string& out, std::string_view fmt) { out += fmt; }
template <class A, class... R>
void format_rest(std::string& out, std::string_view fmt, const A& a, const R&... rest) {
  auto pos = fmt.find("{}");
  if (pos == std::string_view::npos) {
    out += fmt;
    return;
  }
  out += fmt.substr(0, pos);
  append_arg(out, a);
  format_rest(out, fmt.substr(pos + 2), rest...);
}
}  // namespace detail

// Replaces each "{}" of `fmt` by the next argument, in order.
template <class... A>
std::string format(std::string_view fmt, const A&... args) {
  std::string out;
  out.reserve(fmt.size() + 16 * sizeof...(A));
  detail::format_rest(out, fmt, args...);
  return out;
}

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// Writes `text` to standard error as it stands, through C's unbuffered
// stream: the core keeps iostreams' start-up (their objects and locale, built
// in every process whose code includes <iostream>) out of the command.
void write_to_stderr(std::string_view text);

// Converts a path to UTF-8 text, replacing invalid bytes by U+FFFD.
std::string path_to_utf8_lossy(const std::filesystem::path& path);

// Replaces every invalid UTF-8 sequence by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// `text` between double quotes as the text forms of models show it: quote,
// backslash, \n, \r, \t and \0 escaped, other C0 and C1 control characters
// and DEL as \u{hex}.
std::string debug_quoted(std::string_view text);

}  // namespace quor
