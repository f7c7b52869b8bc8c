// A table as the command prints it off a terminal, for scripts to read:
// aligned columns separated by two blanks, the header first, the footer
// last, no trailing blanks. A control character in a cell (a note's line
// break) is shown as visible_text shows it ("\n", "\x1b"), so that each row
// stays one line and nothing reaches the terminal as a sequence. Widths are terminal cells
// (python_text.hpp's display_width). Pure: safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quor::front {

struct PlainColumn {
  std::string header;
  bool right = false;  // right-aligned (times, amounts)
};

// The table's lines, without newlines. Every row has a cell per column.
std::vector<std::string> plain_table(const std::vector<PlainColumn>& columns,
                                     const std::vector<std::vector<std::string>>& rows,
                                     const std::optional<std::vector<std::string>>& footer);

}  // namespace quor::front
