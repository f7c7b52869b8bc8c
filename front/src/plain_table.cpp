#include "quor/front/plain_table.hpp"

#include <algorithm>
#include <cstdio>

#include "quor/utils/python_text.hpp"

namespace quor::front {

std::string escaped_controls(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> plain_table(const std::vector<PlainColumn>& columns,
                                     const std::vector<std::vector<std::string>>& rows,
                                     const std::optional<std::vector<std::string>>& footer) {
  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> header;
  for (const PlainColumn& column : columns) header.push_back(column.header);
  lines.push_back(header);
  lines.insert(lines.end(), rows.begin(), rows.end());
  if (footer && !footer->empty()) lines.push_back(*footer);
  std::vector<size_t> widths(columns.size(), 0);
  std::vector<std::vector<size_t>> sizes;
  for (auto& line : lines) {
    line.resize(columns.size());
    sizes.emplace_back();
    for (size_t i = 0; i < columns.size(); ++i) {
      line[i] = escaped_controls(line[i]);
      sizes.back().push_back(display_width(line[i]));
      widths[i] = std::max(widths[i], sizes.back()[i]);
    }
  }
  std::vector<std::string> out;
  for (size_t k = 0; k < lines.size(); ++k) {
    std::string text;
    for (size_t i = 0; i < columns.size(); ++i) {
      std::string pad(widths[i] - sizes[k][i], ' ');
      if (i > 0) text += "  ";
      text += columns[i].right ? pad + lines[k][i] : lines[k][i] + pad;
    }
    out.emplace_back(python_rstrip(text));
  }
  return out;
}

}  // namespace quor::front
