// visible_text: the one way a text from a file, a user or a remote reaches a
// terminal. It walks the text as UTF-8 and writes, in place of every code
// point a terminal acts on, the escape that names it, so a reader sees what
// the file holds (a line that clears itself, a window title, hidden text)
// instead of what it would do.
#include <cstdio>

#include "quor/front/terminal.hpp"

namespace quor::front {

namespace {

// The length of the UTF-8 sequence at text[i] and its code point, or 0 for a
// byte that starts no well-formed sequence.
size_t utf8_at(std::string_view text, size_t i, char32_t& point) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                  : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || i + length > text.size()) return 0;
  point = length == 1 ? lead : lead & (0xFF >> (length + 1));
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    point = (point << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and points past Unicode are not UTF-8 either.
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < kLeast[length] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) {
    return 0;
  }
  return length;
}

// Code points past ASCII that a terminal acts on or that reorder the text a
// reader sees: the C1 controls (0x9B is a CSI on its own) and the
// bidirectional embeddings, overrides and isolates.
bool acts(char32_t point) {
  return (point >= 0x80 && point <= 0x9F) || (point >= 0x202A && point <= 0x202E) ||
         (point >= 0x2066 && point <= 0x2069);
}

std::string escaped(const char* format, unsigned value) {
  char buffer[12];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// The escape for one code point a terminal acts on, between the marks.
struct Marks {
  std::string_view open, close;
};

std::string shown(std::string_view text, bool keep_lines, Marks marks = {}) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char32_t point = 0;
    size_t length = utf8_at(text, i, point);
    if (length == 0) {
      out.append(marks.open);
      out += escaped("\\x%02x", static_cast<unsigned char>(text[i++]));
      out.append(marks.close);
      continue;
    }
    bool control = length == 1 && (point < 0x20 || point == 0x7F);
    if (control && keep_lines && (point == '\n' || point == '\t')) {
      out += static_cast<char>(point);
    } else if (control || acts(point)) {
      out.append(marks.open);
      if (point == '\n' || point == '\r' || point == '\t') {
        out += point == '\n' ? "\\n" : point == '\r' ? "\\r" : "\\t";
      } else {
        out += escaped(control ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(point));
      }
      out.append(marks.close);
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

}  // namespace

std::string visible_text(std::string_view text) { return shown(text, false); }

std::string visible_lines(std::string_view text) { return shown(text, true); }

std::string marked_lines(std::string_view text) {
  return shown(text, true, Marks{"\u27e6", "\u27e7"});
}

bool holds_control(std::string_view text) { return shown(text, false) != text; }

}  // namespace quor::front
