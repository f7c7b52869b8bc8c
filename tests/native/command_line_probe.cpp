// Prints the native front's reading of its arguments as one line of JSON
// (null when it does not read the line plainly) and whether it would answer
// the line itself, for tests/cli/test_native_front.py.
#include <cstdio>
#include <string>
#include <vector>

#include "front.hpp"
#include "quor/front/command_line.hpp"

namespace {

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + quoted(items[i]);
  return out + "]";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto line = quor::front::read_command_line(args);
  if (!line) {
    std::puts("null");
    return 0;
  }
  std::string out = "{\"command\": " + quoted(line->command) + ", \"ledger\": " +
                    (line->ledger ? quoted(*line->ledger) : "null") + ", \"values\": {";
  bool first = true;
  for (const auto& [dest, items] : line->values) {
    out += (first ? "" : ", ") + quoted(dest) + ": " + list(items);
    first = false;
  }
  out += "}, \"flags\": " + list({line->flags.begin(), line->flags.end()});
  out += std::string(", \"native\": ") + (quor::native::answers(*line) ? "true" : "false") + "}";
  std::puts(out.c_str());
  return 0;
}
