/*
 * Lays out tables for the screen. On a terminal it draws aligned columns with a bold header, dim
 * rules and an optional bold footer, and it falls back to "header: value" records when the columns
 * cannot shrink enough. Elsewhere it hands the rows to the plain table writer. table_lines reduces
 * cells to visible text and sizes each row to the column count. drawn then measures natural
 * widths, may shorten qualified values, and has fitted narrow left-aligned columns one cell at a
 * time. Layout holds the columns and screen by reference, so it must not outlive them.
 */
#include "quor/front/terminal_table.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

#include "quor/front/plain_table.hpp"
#include "quor/front/terminal.hpp"
#include "quor/utils/python_text.hpp"

namespace quor::front {
namespace {

constexpr size_t kNarrowest = 8;  // a folded column keeps at least this many cells
constexpr std::string_view kGap = "  ";

// Text between the SGR sequence of `style` and a reset; unchanged without
// colour, for an empty text or an empty style.
std::string styled(const std::string& text, std::string_view style, bool colour) {
  auto codes = colour ? sgr_parameters(style) : std::nullopt;
  // No escape pair is added without colour, for an unknown style (nullopt), for a style with no
  // parameters, or for empty text.
  if (!codes || codes->empty() || text.empty()) return text;
  return "\x1b[" + *codes + "m" + text + "\x1b[0m";
}

// Byte length of a UTF-8 sequence from its lead byte. ASCII and continuation bytes count as one,
// so a stray byte advances by a single byte.
size_t utf8_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// `word` cut into pieces of at most `width` cells (a wide character is never split).
std::vector<std::string> folded(std::string_view word, size_t width) {
  std::vector<std::string> pieces(1);
  size_t used = 0;
  for (size_t i = 0; i < word.size();) {
    // The min keeps a sequence truncated at the end of word from reaching past it.
    size_t length = std::min(utf8_length(static_cast<unsigned char>(word[i])), word.size() - i);
    std::string_view c = word.substr(i, length);
    size_t cells = display_width(c);
    // Requiring used > 0 lets a character wider than width sit alone on a piece instead of being
    // split. For example, "abcdefghij" at width 4 gives "abcd", "efgh", "ij"; an empty word gives
    // one empty piece.
    if (used + cells > width && used > 0) {
      pieces.emplace_back();
      used = 0;
    }
    pieces.back() += c;
    used += cells;
    i += length;
  }
  return pieces;
}

// `text` in lines of at most `width` cells, broken at blanks where it can.
std::vector<std::string> wrapped(const std::string& text, size_t width) {
  // A width of 0, or text that already fits, comes back as one unchanged line.
  if (width == 0 || display_width(text) <= width) return {text};
  std::vector<std::string> lines(1);
  size_t used = 0;
  size_t start = 0;
  // Using <= handles the word after the last blank. Consecutive blanks produce empty words.
  while (start <= text.size()) {
    size_t blank = text.find(' ', start);
    if (blank == std::string::npos) blank = text.size();
    std::string_view word = std::string_view(text).substr(start, blank - start);
    size_t cells = display_width(word);
    // For example, "alpha beta gamma" at width 10: "alpha" uses 5, " beta" brings it to exactly
    // 10, and "gamma" would need 16, so it opens a second line, giving ["alpha beta", "gamma"].
    if (used > 0 && used + 1 + cells <= width) {
      lines.back() += ' ';
      lines.back() += word;
      used += 1 + cells;
    } else {
      if (used > 0) lines.emplace_back();
      // A word that does not fit starts a fresh line and is folded if it alone exceeds width; used
      // becomes the width of its last piece.
      std::vector<std::string> pieces = folded(word, width);
      lines.back() = pieces.front();
      lines.insert(lines.end(), pieces.begin() + 1, pieces.end());
      used = display_width(lines.back());
    }
    start = blank + 1;
  }
  return lines;
}

std::string padded(const std::string& text, size_t width, bool right, const std::string& shown) {
  // Padding is measured on the plain text because shown may carry escape sequences that take no
  // cells; text wider than width gets no pad.
  std::string pad(width - std::min(width, display_width(text)), ' ');
  return right ? pad + shown : shown + pad;
}

// Line strings end without blanks (a pad outside any colour).
std::string trimmed(std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// A table's column widths in cells, checked against the borrowed screen; widths has one entry per
// column.
struct Layout {
  const std::vector<TableColumn>& columns;
  const Screen& screen;
  std::vector<size_t> widths;

  size_t total() const {
    // Adds one two-cell gap between neighbouring columns: widths {5, 10, 3} total 18 + 4 = 22.
    size_t sum = widths.empty() ? 0 : kGap.size() * (widths.size() - 1);
    for (size_t w : widths) sum += w;
    return sum;
  }

  // One table row (header, a row or the footer), folded into lines; `style`
  // overrides the columns' own.
  void add_row(const std::vector<std::string>& cells, const std::optional<std::string>& style,
               std::vector<std::string>& out) const {
    std::vector<std::vector<std::string>> parts;
    size_t height = 1;
    for (size_t i = 0; i < columns.size(); ++i) {
      // Right-aligned cells are never wrapped and stay one line even past their width. Each cells
      // vector must hold at least as many entries as there are columns.
      parts.push_back(columns[i].right ? std::vector{cells[i]} : wrapped(cells[i], widths[i]));
      height = std::max(height, parts.back().size());
    }
    for (size_t k = 0; k < height; ++k) {
      std::string line;
      for (size_t i = 0; i < columns.size(); ++i) {
        // Columns with fewer lines contribute empty text, so every line of the row keeps its
        // columns aligned.
        std::string text = k < parts[i].size() ? parts[i][k] : "";
        if (i > 0) line += kGap;
        line += padded(text, widths[i], columns[i].right,
                       styled(text, style ? *style : columns[i].style, screen.colour));
      }
      out.push_back(trimmed(std::move(line)));
    }
  }

  // The rule spans the whole table width, gaps included.
  std::string rule() const { return styled(repeated("─", total()), "dim", screen.colour); }

  static std::string repeated(std::string_view piece, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
  }
};

// Each width is the widest of the header, every row and the footer; each row and the footer must
// have at least one cell per column.
std::vector<size_t> natural_widths(const std::vector<TableColumn>& columns, const TableRows& rows,
                                   const std::optional<std::vector<std::string>>& footer) {
  std::vector<size_t> widths;
  for (const TableColumn& column : columns) widths.push_back(display_width(column.header));
  auto widen = [&widths](const std::vector<std::string>& cells) {
    for (size_t i = 0; i < widths.size(); ++i) {
      widths[i] = std::max(widths[i], display_width(cells[i]));
    }
  };
  for (const auto& row : rows) widen(row);
  if (footer) widen(*footer);
  return widths;
}

// Narrows the widest left-aligned columns, a cell at a time, toward the
// screen's width; false when they cannot get narrow enough.
bool fitted(Layout& layout) {
  std::vector<size_t> floors;
  // Floors are min(natural width, 8), so a column narrower than 8 is never shrunk and no column is
  // forced below 8 cells.
  for (size_t w : layout.widths) floors.push_back(std::min(w, kNarrowest));
  while (layout.total() > layout.screen.width) {
    size_t widest = layout.widths.size();
    for (size_t i = 0; i < layout.widths.size(); ++i) {
      if (layout.columns[i].right || layout.widths[i] <= floors[i]) continue;
      // The strict > gives ties to the leftmost column. At screen width 20, widths {12, 10} become
      // 11, 10, then 9 for the first, then 9 for the second, giving {9, 9} at total 20.
      if (widest == layout.widths.size() || layout.widths[i] > layout.widths[widest]) widest = i;
    }
    // Every left-aligned column is at its floor while the table is still too wide, so the caller
    // switches to records.
    if (widest == layout.widths.size()) return false;
    --layout.widths[widest];
  }
  return true;
}

// A table too wide for the terminal: a "header: value" line per cell.
std::vector<std::string> records(const std::vector<TableColumn>& columns, const TableRows& rows,
                                 const std::optional<std::vector<std::string>>& footer,
                                 const std::optional<std::string>& title, const Screen& screen) {
  std::vector<std::string> out;
  if (title) out.push_back(styled(*title, "bold", screen.colour));
  for (const auto& cells : rows) {
    // Each record opens with a blank line.
    out.emplace_back();
    for (size_t i = 0; i < columns.size(); ++i) {
      // Empty cells and columns without a header are left out of the record.
      if (cells[i].empty() || columns[i].header.empty()) continue;
      std::string label = columns[i].header + ": ";
      size_t indent = display_width(label);
      // Room never drops below 1, so a label wider than the screen still lets the value wrap.
      size_t room = screen.width > indent ? screen.width - indent : 1;
      std::vector<std::string> parts = wrapped(cells[i], room);
      out.push_back(styled(label, "bold", screen.colour) +
                    styled(parts.front(), columns[i].style, screen.colour));
      for (size_t k = 1; k < parts.size(); ++k) {
        out.push_back(std::string(indent, ' ') +
                      styled(parts[k], columns[i].style, screen.colour));
      }
    }
  }
  if (footer) {
    std::string joined;
    for (const std::string& cell : *footer) {
      if (cell.empty()) continue;
      // The footer's non-empty cells share one bold line, separated by the column gap.
      joined += (joined.empty() ? "" : std::string(kGap)) + cell;
    }
    out.emplace_back();
    out.push_back(styled(joined, "bold", screen.colour));
  }
  return out;
}

std::vector<std::string> drawn(const std::vector<TableColumn>& columns, TableRows rows,
                               std::optional<std::vector<std::string>> footer,
                               const std::optional<std::string>& title, const Screen& screen) {
  Layout layout{columns, screen, natural_widths(columns, rows, footer)};
  bool qualified = std::any_of(columns.begin(), columns.end(),
                               [](const TableColumn& c) { return c.qualified; });
  // Shortening happens only when the natural table is too wide and some column is qualified;
  // widths are then remeasured from the shortened rows before fitting.
  if (layout.total() > screen.width && qualified) {
    rows = shorten_qualified(columns, std::move(rows));
    layout.widths = natural_widths(columns, rows, footer);
  }
  if (!fitted(layout)) return records(columns, rows, footer, title, screen);
  std::vector<std::string> out;
  if (title) out.push_back(styled(*title, "bold", screen.colour));
  std::vector<std::string> header;
  for (const TableColumn& column : columns) header.push_back(column.header);
  // The header and footer override the columns' styles with bold; body rows keep each column's
  // own.
  layout.add_row(header, "bold", out);
  out.push_back(layout.rule());
  for (const auto& row : rows) layout.add_row(row, std::nullopt, out);
  if (footer) {
    out.push_back(layout.rule());
    layout.add_row(*footer, "bold", out);
  }
  return out;
}

std::vector<std::string> visible_cells(std::vector<std::string> cells, size_t count) {
  // resize pads short rows with empty cells and drops extra ones, so later indexing by column
  // stays in range.
  cells.resize(count);
  for (std::string& cell : cells) cell = visible_text(cell);
  return cells;
}

}  // namespace

// COLUMNS counts only if its whole value is a positive decimal: "120" gives 120, while "120x" or
// "0" fall through to the terminal size query, and then to 80.
size_t terminal_width(int fd) {
  const char* columns = std::getenv("COLUMNS");
  if (columns != nullptr && *columns != '\0') {
    char* end = nullptr;
    long n = std::strtol(columns, &end, 10);
    if (*end == '\0' && n > 0) return static_cast<size_t>(n);
  }
  struct winsize size {};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

Screen screen_of(int fd, const char* no_color_env) {
  bool terminal = ::isatty(fd) == 1;
  // Width is queried only for a terminal; other output is laid out for 80 cells.
  return Screen{terminal, colour_wanted(terminal, no_color_env),
                terminal ? terminal_width(fd) : 80};
}

std::vector<std::string> table_lines(const std::vector<TableColumn>& columns,
                                     const TableRows& rows,
                                     const std::optional<std::vector<std::string>>& footer,
                                     const std::optional<std::string>& title,
                                     const Screen& screen) {
  std::optional<std::string> heading;
  if (title) heading = visible_text(*title);
  // Off a terminal, the plain writer gets only headers and alignment; the rows go to it as given,
  // and the title is put first without style.
  if (!screen.terminal) {
    std::vector<PlainColumn> plain;
    for (const TableColumn& column : columns) plain.push_back({column.header, column.right});
    std::vector<std::string> out = plain_table(plain, rows, footer);
    if (heading) out.insert(out.begin(), *heading);
    return out;
  }
  TableRows shown;
  for (const auto& row : rows) shown.push_back(visible_cells(row, columns.size()));
  std::vector<TableColumn> headed = columns;
  for (TableColumn& column : headed) column.header = visible_text(column.header);
  std::optional<std::vector<std::string>> end;
  if (footer) end = visible_cells(*footer, columns.size());
  return drawn(headed, std::move(shown), std::move(end), heading, screen);
}

// In each qualified column, shortens every ", "-separated value to the part after its first colon,
// unless another distinct value in that column has the same part.
TableRows shorten_qualified(const std::vector<TableColumn>& columns, TableRows rows) {
  auto bare = [](const std::string& value) {
    size_t colon = value.find(':');
    return colon == std::string::npos ? value : value.substr(colon + 1);
  };
  auto values_of = [](const std::string& cell) {
    std::vector<std::string> values;
    for (size_t start = 0; start <= cell.size();) {
      size_t comma = cell.find(", ", start);
      if (comma == std::string::npos) comma = cell.size();
      values.push_back(cell.substr(start, comma - start));
      start = comma + 2;
    }
    return values;
  };
  for (size_t i = 0; i < columns.size(); ++i) {
    if (!columns[i].qualified) continue;
    std::map<std::string, std::set<std::string>> by_bare;
    for (const auto& row : rows) {
      for (const std::string& v : values_of(row[i])) {
        // Groups the distinct full values by their bare part. With "a:x, b:y" in one row and "c:x"
        // in another, x maps to {a:x, c:x} and stays qualified, while y maps only to b:y and is
        // shown as "y".
        if (!v.empty()) by_bare[bare(v)].insert(v);
      }
    }
    for (auto& row : rows) {
      std::string cell;
      for (const std::string& v : values_of(row[i])) {
        bool unique = !v.empty() && by_bare[bare(v)].size() == 1;
        cell += unique ? bare(v) : v;
        cell += ", ";
      }
      // Drops the trailing separator. values_of yields at least one value, so the cell always
      // holds at least ", ".
      row[i] = cell.substr(0, cell.size() - 2);
    }
  }
  return rows;
}

std::string share_bar(double fraction, size_t width) {
  constexpr std::string_view kEighths[] = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};
  // NaN counts as an empty bar, and fractions outside 0 to 1 are clamped.
  double share = std::clamp(std::isnan(fraction) ? 0.0 : fraction, 0.0, 1.0);
  // nearbyint rounds half to even, as the command always rounded a bar.
  auto eighths = static_cast<size_t>(std::nearbyint(share * static_cast<double>(width) * 8));
  // For example, 0.33 at width 10 is 26.4, rounded to 26 eighths: three full blocks followed by
  // the partial glyph at index 2.
  std::string out;
  for (size_t i = 0; i < eighths / 8; ++i) out += "█";
  return out + std::string(kEighths[eighths % 8]);
}

}  // namespace quor::front
