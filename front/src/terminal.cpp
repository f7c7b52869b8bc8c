#include "quor/front/terminal.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "quor/front/exit_status.hpp"

namespace quor::front {

namespace {

// The style words the command's lines use, with their SGR parameters.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kStyleWords{{
    {"bold", "1"},
    {"dim", "2"},
    {"italic", "3"},
    {"underline", "4"},
    {"black", "30"},
    {"red", "31"},
    {"green", "32"},
    {"yellow", "33"},
    {"blue", "34"},
    {"magenta", "35"},
    {"cyan", "36"},
    {"white", "37"},
}};

// Drops CSI escape sequences (ESC [ parameters intermediates final), as
// click.echo does for a stream that is not a terminal.
std::string without_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      size_t j = i + 2;
      while (j < text.size() && text[j] >= 0x30 && text[j] <= 0x3f) ++j;
      while (j < text.size() && text[j] >= 0x20 && text[j] <= 0x2f) ++j;
      if (j < text.size() && text[j] >= 0x40 && text[j] <= 0x7e) {
        i = j + 1;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

// Bell, backspace, vertical tab, form feed and carriage return, which would
// move the cursor, are left out of a terminal's line.
std::string without_cursor_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\a' && c != '\b' && c != '\v' && c != '\f' && c != '\r') out += c;
  }
  return out;
}

std::string echoed(std::string_view text, bool terminal) {
  return (terminal ? std::string(text) : without_escapes(text)) + "\n";
}

}  // namespace

std::optional<std::string> sgr_parameters(std::string_view style) {
  std::string codes;
  size_t i = 0;
  while (i < style.size()) {
    size_t end = style.find(' ', i);
    if (end == std::string_view::npos) end = style.size();
    std::string_view word = style.substr(i, end - i);
    i = end + 1;
    if (word.empty()) continue;
    auto found = std::find_if(kStyleWords.begin(), kStyleWords.end(),
                              [word](const auto& entry) { return entry.first == word; });
    if (found == kStyleWords.end()) return std::nullopt;
    codes += codes.empty() ? "" : ";";
    codes += found->second;
  }
  return codes;
}

bool colour_wanted(bool terminal, const char* no_color_env) {
  return terminal && (no_color_env == nullptr || *no_color_env == '\0');
}

std::string output_line(std::string_view text, std::string_view style, bool terminal,
                        bool colour) {
  if (!terminal) return without_escapes(text) + "\n";
  std::string shown = without_cursor_controls(text);
  auto codes = colour ? sgr_parameters(style) : std::nullopt;
  if (!codes || codes->empty() || shown.empty()) return shown + "\n";
  return "\x1b[" + *codes + "m" + shown + "\x1b[0m\n";
}

std::string warning_line(std::string_view text, bool terminal, bool colour) {
  if (!colour) return echoed(text, terminal);
  return echoed("\x1b[33m" + std::string(text) + "\x1b[0m", terminal);
}

namespace {

// Line breaks as blanks, without leading or trailing white space.
std::string flat(std::string_view text) {
  std::string out;
  for (char c : text) out += c == '\n' ? ' ' : c;
  constexpr std::string_view blanks = " \t\r\v\f\x1c\x1d\x1e\x1f";
  size_t first = out.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  size_t last = out.find_last_not_of(blanks);
  return out.substr(first, last - first + 1);
}

}  // namespace

std::string Failure::line(bool terminal) const { return echoed("Error: " + message, terminal); }

Failure failure_of(const Error& error) {
  std::string text = flat(error.outermost());
  std::string cause = error.chain().size() > 1 ? flat(error.root_cause()) : "";
  if (!cause.empty() && text.find(cause) == std::string::npos) text += ": " + cause;
  return Failure{text, static_cast<int>(exit_status(error.code())), error.code()};
}

Failure internal_failure_of(std::string_view what) {
  return Failure{"internal error: " + flat(what), 1, ErrorCode::unspecified};
}

}  // namespace quor::front
