#include "quor/utils/python_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "unicode/icu_text.hpp"

namespace quor {

namespace {

// The code point at text[i] and its length in bytes; an invalid sequence is
// its first byte alone.
std::pair<char32_t, size_t> decode_at(std::string_view text, size_t i) {
  auto byte = [&text](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  if (lead < 0x80) return {lead, 1};
  // C2-DF starts 2 bytes, E0-EF 3 and F0-F4 4. 80-C1 are invalid leads, and F5-FF land in the
  // 3-byte branch, where the next test rejects them.
  size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || i + length > text.size() || (length == 3 && lead > 0xEF)) {
    return {0xDC00 + lead, 1};
  }
  // 0x7F >> length keeps the lead's payload bits: 0x1F for 2 bytes, 0x0F for 3 and 0x07 for 4.
  char32_t c = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {0xDC00 + lead, 1};
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
  // Overlong forms, UTF-16 surrogates and values past U+10FFFF are invalid. For example, ED A0 80
  // decodes to D800, so only ED is taken, as U+DCED, and A0 and 80 are read again on their own.
  if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0xDC00 + lead, 1};
  return {c, length};
}

bool is_python_space(char32_t c) {
  // Python's ASCII whitespace: space, \t through \r, and the separators 0x1C-0x1F.
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x1f);
  return icu_text::is_white_space(c);
}

bool prints_as_itself(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c < 0x7f;
  // Escaped bytes never print as themselves, so repr always shows them as escapes.
  if (c >= 0xDC80 && c <= 0xDCFF) return false;
  return icu_text::is_printable(c);
}

std::string escaped(char32_t c) {
  // The longest output, "\U" plus eight hex digits, is 10 characters plus the terminator, which
  // fits in 12.
  char hex[12];
  if (c < 0x100) {
    std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned>(c));
  } else if (c < 0x10000) {
    std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(c));
  } else {
    std::snprintf(hex, sizeof hex, "\\U%08x", static_cast<unsigned>(c));
  }
  return hex;
}

}  // namespace

std::u32string code_points(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto [c, length] = decode_at(text, i);
    out += c;
    i += length;
  }
  return out;
}

std::string python_repr(std::string_view text) {
  bool single = text.find('\'') != std::string_view::npos;
  bool double_ = text.find('"') != std::string_view::npos;
  // As in Python, single quotes are used unless the text holds ' and no ". Only the chosen quote
  // character is escaped.
  char quote = single && !double_ ? '"' : '\'';
  std::string out(1, quote);
  for (size_t i = 0; i < text.size();) {
    auto [c, length] = decode_at(text, i);
    if (c == '\\' || c == static_cast<char32_t>(quote)) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n' || c == '\r' || c == '\t') {
      out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
    } else if (prints_as_itself(c)) {
      // Copies the original bytes of the code point rather than re-encoding it.
      out.append(text.substr(i, length));
    } else {
      out += escaped(c);
    }
    i += length;
  }
  return out + quote;
}

std::string python_float_repr(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  // Without a precision, to_chars gives the shortest digits that read back to the same double, as
  // Python's repr does.
  auto done = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                            std::chars_format::scientific);
  std::string text(buffer, done.ptr);  // "d.ddde+XX"
  size_t e = text.find('e');
  std::string digits = text.substr(0, 1) + (e > 1 ? text.substr(2, e - 2) : "");
  int point = std::atoi(text.c_str() + e + 1) + 1;  // digits before the decimal point
  std::string out = std::signbit(value) ? "-" : "";
  // Python switches to exponent form when the decimal exponent is below -4 or at least 16. Traces:
  // 1e16 has point 17 and gives "1e+16"; 0.0001 has point -3 and gives "0.0001"; 0.00001 gives
  // "1e-05"; 123.0 has digits "123" and point 3, giving "123.0"; -0.0 gives "-0.0".
  if (point <= -4 || point > 16) {
    char exponent[16];
    std::snprintf(exponent, sizeof exponent, "e%c%02d", point - 1 < 0 ? '-' : '+',
                  std::abs(point - 1));
    return out + digits.substr(0, 1) + (digits.size() > 1 ? "." + digits.substr(1) : "") + exponent;
  }
  if (point <= 0) return out + "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  if (static_cast<size_t>(point) >= digits.size()) {
    return out + digits + std::string(static_cast<size_t>(point) - digits.size(), '0') + ".0";
  }
  return out + digits.substr(0, static_cast<size_t>(point)) + "." +
         digits.substr(static_cast<size_t>(point));
}

// Runs of whitespace act as one separator, and leading or trailing runs add no empty words. An
// all-space or empty text gives no words.
std::vector<std::string> python_split(std::string_view text) {
  std::vector<std::string> words;
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < text.size();) {
    auto [c, length] = decode_at(text, i);
    if (is_python_space(c)) {
      if (start != std::string_view::npos) words.emplace_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += length;
  }
  if (start != std::string_view::npos) words.emplace_back(text.substr(start));
  return words;
}

size_t display_width(std::string_view text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    auto [c, length] = decode_at(text, i);
    // Code points below U+0300 count as one cell without asking icu_text.
    width += c < 0x300 ? 1 : static_cast<size_t>(icu_text::cell_width(c));
    i += length;
  }
  return width;
}

std::string_view python_rstrip(std::string_view text) {
  size_t end = 0;
  for (size_t i = 0; i < text.size();) {
    auto [c, length] = decode_at(text, i);
    i += length;
    // `end` is the byte just past the last non-space code point. An all-space text gives an empty
    // view.
    if (!is_python_space(c)) end = i;
  }
  return text.substr(0, end);
}

// Reads digits from any script that icu_text gives a decimal value, and writes them as ASCII with
// leading zeros dropped. "007" gives "7" and "000" gives "0". An empty text, any non-digit or an
// escaped byte gives nothing.
std::optional<std::string> decimal_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string digits;
  for (char32_t c : code_points(text)) {
    int value = c < 0x80 ? (c >= '0' && c <= '9' ? static_cast<int>(c - '0') : -1)
                         : (c >= 0xDC80 && c <= 0xDCFF ? -1 : icu_text::decimal_digit(c));
    if (value < 0) return std::nullopt;
    if (!digits.empty() || value != 0) digits += static_cast<char>('0' + value);
  }
  return digits.empty() ? "0" : digits;
}

}  // namespace quor
