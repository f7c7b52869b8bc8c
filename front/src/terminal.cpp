/*
 * Turns plain text and space-separated style words into finished output lines, and errors into
 * one-line failure reports with an exit status. A fixed table maps style words to SGR parameters.
 * echoed puts these codes only around non-empty visible text and ends every line with a newline.
 * output_line and warning_line colour a line only when both terminal and colour are true.
 * failure_of flattens an error chain into a single message and pairs it with the error's exit
 * status and code.
 */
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

// A line as written: its text made visible, colour codes only around it.
std::string echoed(std::string_view text, std::string_view codes) {
  std::string shown = visible_lines(text);
  // Empty codes or empty visible text give the bare text and a newline, so no escape pair ever
  // surrounds nothing.
  if (codes.empty() || shown.empty()) return shown + "\n";
  return "\x1b[" + std::string(codes) + "m" + shown + "\x1b[0m\n";
}

}  // namespace

// Turns space-separated style words into SGR parameters joined by ';', so "bold red" gives "1;31".
// An empty or all-blank style gives an empty string rather than nullopt, and any unknown word
// makes the whole result nullopt.
std::optional<std::string> sgr_parameters(std::string_view style) {
  std::string codes;
  size_t i = 0;
  while (i < style.size()) {
    size_t end = style.find(' ', i);
    if (end == std::string_view::npos) end = style.size();
    std::string_view word = style.substr(i, end - i);
    // Stepping past the space can put i beyond the end, which simply ends the loop.
    i = end + 1;
    // Repeated, leading or trailing spaces produce empty words, which are skipped rather than
    // rejected.
    if (word.empty()) continue;
    auto found = std::find_if(kStyleWords.begin(), kStyleWords.end(),
                              [word](const auto& entry) { return entry.first == word; });
    if (found == kStyleWords.end()) return std::nullopt;
    codes += codes.empty() ? "" : ";";
    codes += found->second;
  }
  return codes;
}

// Colour needs a terminal and an unset or empty variable; any non-empty value, even "0", turns
// colour off.
bool colour_wanted(bool terminal, const char* no_color_env) {
  return terminal && (no_color_env == nullptr || *no_color_env == '\0');
}

std::string output_line(std::string_view text, std::string_view style, bool terminal,
                        bool colour) {
  // An unknown style word yields nullopt here, so the line is written plain instead of failing.
  auto codes = terminal && colour ? sgr_parameters(style) : std::nullopt;
  return echoed(text, codes ? *codes : "");
}

std::string warning_line(std::string_view text, bool terminal, bool colour) {
  return echoed(text, terminal && colour ? "33" : "");
}

namespace {

// Line breaks as blanks, without leading or trailing white space.
std::string flat(std::string_view text) {
  std::string out;
  // Only newlines become blanks; other control characters inside the text stay, and only the ends
  // are trimmed.
  for (char c : text) out += c == '\n' ? ' ' : c;
  constexpr std::string_view blanks = " \t\r\v\f\x1c\x1d\x1e\x1f";
  size_t first = out.find_first_not_of(blanks);
  // Text made only of characters from the blanks set flattens to an empty string.
  if (first == std::string::npos) return "";
  size_t last = out.find_last_not_of(blanks);
  return out.substr(first, last - first + 1);
}

}  // namespace

// The error line is never coloured, whatever the screen allows.
std::string Failure::line() const { return echoed("Error: " + message, ""); }

// Appends the root cause only when the chain has more than one error and the cause's flattened
// text is not already inside the outer message: "cannot load plan" with cause "no such file" gives
// "cannot load plan: no such file".
Failure failure_of(const Error& error) {
  std::string text = flat(error.outermost());
  std::string cause = error.chain().size() > 1 ? flat(error.root_cause()) : "";
  if (!cause.empty() && text.find(cause) == std::string::npos) text += ": " + cause;
  return Failure{text, static_cast<int>(exit_status(error.code())), error.code()};
}

Failure internal_failure_of(std::string_view what) {
  // Internal failures always report exit status 1 and the unspecified code.
  return Failure{"internal error: " + flat(what), 1, ErrorCode::unspecified};
}

}  // namespace quor::front
