/*
 * Lays out a header, rows and an optional footer as columns separated by two spaces, measuring
 * each cell by display width after visible_text. Right-aligned columns are padded on the left, the
 * rest on the right, and each line loses its trailing blanks.
 */
#include "quor/front/plain_table.hpp"

#include <algorithm>

#include "quor/front/terminal.hpp"
#include "quor/utils/python_text.hpp"

namespace quor::front {

std::vector<std::string> plain_table(const std::vector<PlainColumn>& columns,
                                     const std::vector<std::vector<std::string>>& rows,
                                     const std::optional<std::vector<std::string>>& footer) {
  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> header;
  for (const PlainColumn& column : columns) header.push_back(column.header);
  lines.push_back(header);
  lines.insert(lines.end(), rows.begin(), rows.end());
  // An empty footer is left out, like an absent one.
  if (footer && !footer->empty()) lines.push_back(*footer);
  std::vector<size_t> widths(columns.size(), 0);
  std::vector<std::vector<size_t>> sizes;
  for (auto& line : lines) {
    // Short rows get empty cells and long rows are cut to the number of columns.
    line.resize(columns.size());
    sizes.emplace_back();
    for (size_t i = 0; i < columns.size(); ++i) {
      line[i] = visible_text(line[i]);
      sizes.back().push_back(display_width(line[i]));
      widths[i] = std::max(widths[i], sizes.back()[i]);
    }
  }
  std::vector<std::string> out;
  for (size_t k = 0; k < lines.size(); ++k) {
    std::string text;
    for (size_t i = 0; i < columns.size(); ++i) {
      // Padding is the column width minus this cell's width, never negative because widths hold
      // each column's maximum.
      std::string pad(widths[i] - sizes[k][i], ' ');
      if (i > 0) text += "  ";
      text += columns[i].right ? pad + lines[k][i] : lines[k][i] + pad;
    }
    // Trailing blanks go, so a left-aligned last column leaves no padding at line end.
    out.emplace_back(python_rstrip(text));
  }
  return out;
}

}  // namespace quor::front
