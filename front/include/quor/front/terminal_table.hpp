// How a table reaches a person or a script, for both fronts of `quor`, so
// that the native executable and the Python command print the same bytes.
//
// Off a terminal a table is plain_table's columns (with its title first).
// On a terminal it is drawn: the title in bold, the header in bold over a
// rule, the rows with each column's style, and the footer in bold under a
// second rule; columns are two blanks apart, as in a pipe. A table wider
// than the terminal first drops the source of plan values where the bare
// name is unique ("acme:engineer" -> "engineer"), then folds its
// left-aligned columns (at blanks where it can) down to the least of their
// width and 8 cells; when even that does not fit, each row is shown as
// "header: value" lines, values folded, never cut. Without colour (NO_COLOR)
// the same lines come without escape sequences.
//
// The width of the terminal is read the same way by both fronts: $COLUMNS
// when it is a positive number, else the terminal's own size (TIOCGWINSZ on
// the stream), else 80. Every cell passes visible_text first.
// Pure functions but terminal_width; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quor::front {

struct TableColumn {
  std::string header;
  bool right = false;       // right-aligned (times, amounts); never folded
  std::string style{};      // the cells' style on a terminal (terminal.hpp's style words)
  bool qualified = false;   // holds plan values ("acme:engineer"), shortened when narrow
};

// Where a command's standard output goes.
struct Screen {
  bool terminal = false;
  bool colour = false;
  size_t width = 80;  // terminal cells
};

using TableRows = std::vector<std::vector<std::string>>;

// The width of the terminal on `fd`, as the header says.
size_t terminal_width(int fd);
// The screen of `fd`: a terminal or not, colours unless `no_color_env` is
// set and non-empty, and the width on a terminal.
Screen screen_of(int fd, const char* no_color_env);

// The table's lines, without newlines: plain off a terminal, drawn on one.
// Every row has a cell per column; the footer, when given, too.
std::vector<std::string> table_lines(const std::vector<TableColumn>& columns,
                                     const TableRows& rows,
                                     const std::optional<std::vector<std::string>>& footer,
                                     const std::optional<std::string>& title,
                                     const Screen& screen);

// `rows` with the plan values of the qualified columns ("acme:engineer",
// several joined by ", ") without their source wherever no other value of
// the column has the same bare name.
TableRows shorten_qualified(const std::vector<TableColumn>& columns, TableRows rows);

// A horizontal bar of `fraction` (0..1) of `width` cells, in eighths.
std::string share_bar(double fraction, size_t width = 24);

}  // namespace quor::front
