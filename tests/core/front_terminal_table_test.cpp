/*
 * Checks how table_lines lays out a titled table with header, rules, rows and footer. On a colour
 * terminal each part carries its own SGR style; without colour the same text appears bare; off a
 * terminal it falls back to plain_table beneath the title. When the terminal is too narrow it
 * first drops needless sources from qualified values, then folds text columns at blanks or
 * character boundaries, and finally prints each row as a record of labelled fields. The remaining
 * tests pin down escaping of control bytes in cells, shorten_qualified on its own, the
 * eighth-block share bars and the width taken from COLUMNS.
 */
#include "quor/front/terminal_table.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <regex>

#include "quor/front/plain_table.hpp"
#include "quor/utils/python_text.hpp"
#include "quor/utils/strings.hpp"

namespace quor::front {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each column has a name, a flag that plain_table also takes, a style for its cells and, on role
// alone, a flag that lets shorten_qualified drop its sources.
const std::vector<TableColumn> kColumns{{"n", true, "dim"},
                                        {"title", false, "bold"},
                                        {"role", false, "", true},
                                        {"time", true, "cyan"}};
const TableRows kRows{{"1", "Write the report", "acme:engineer", "1:30"},
                      {"2", "Call", "globex:lead", "0:15"}};
// Empty footer cells print as blanks.
const std::vector<std::string> kFooter{"", "total", "", "1:45"};

// Removes only SGR sequences, so a coloured line can be compared with its plain twin.
std::string without_escapes(const std::string& line) {
  return std::regex_replace(line, std::regex("\x1b\\[[0-9;]*m"), "");
}

// Screen holds, in order, whether the output is a terminal, whether colour is on, and the width in
// cells.
std::vector<std::string> drawn(size_t width, bool colour, const TableRows& rows = kRows) {
  return table_lines(kColumns, rows, kFooter, "Tuesday", Screen{true, colour, width});
}

std::string sgr(const std::string& codes, const std::string& text) {
  return "\x1b[" + codes + "m" + text + "\x1b[0m";
}
std::string blanks(size_t n) { return std::string(n, ' '); }

TEST(FrontTerminalTableTest, DrawsHeaderRulesStylesAndFooter) {
  // Widths 1, 16, 13 and 4, two blanks apart: 40 cells.
  std::string rule;
  for (int i = 0; i < 40; ++i) rule += "─";
  // The title and header are bold and the rules and n cells dim. Title cells are bold, time is
  // cyan and role is unstyled. Padding and the two-blank gaps stay outside the escapes, so the
  // footer's total starts at cell 3, after the empty n cell and its gap, and 1:45 starts at cell
  // 36.
  EXPECT_THAT(
      drawn(80, true),
      ElementsAre(sgr("1", "Tuesday"),
                  sgr("1", "n") + "  " + sgr("1", "title") + blanks(13) + sgr("1", "role") +
                      blanks(11) + sgr("1", "time"),
                  sgr("2", rule),
                  sgr("2", "1") + "  " + sgr("1", "Write the report") + "  acme:engineer  " +
                      sgr("36", "1:30"),
                  sgr("2", "2") + "  " + sgr("1", "Call") + blanks(14) + "globex:lead" +
                      blanks(4) + sgr("36", "0:15"),
                  sgr("2", rule), blanks(3) + sgr("1", "total") + blanks(28) + sgr("1", "1:45")));
}

// Turning colour off removes the escapes but moves nothing.
TEST(FrontTerminalTableTest, WithoutColourTheSameLinesCarryNoEscapes) {
  std::vector<std::string> coloured = drawn(80, true);
  std::vector<std::string> plain = drawn(80, false);
  ASSERT_EQ(plain.size(), coloured.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(plain[i].find('\x1b'), std::string::npos) << plain[i];
    EXPECT_EQ(plain[i], without_escapes(coloured[i]));
  }
}

TEST(FrontTerminalTableTest, InAPipeTheTitleThenThePlainColumns) {
  std::vector<std::string> expected{"Tuesday"};
  for (std::string& line :
       plain_table({{"n", true}, {"title", false}, {"role", false}, {"time", true}}, kRows,
                   kFooter)) {
    expected.push_back(line);
  }
  // Off a terminal the width of 20 and the styles are ignored: the output is the title line, then
  // plain_table's lines unchanged.
  EXPECT_EQ(table_lines(kColumns, kRows, kFooter, "Tuesday", Screen{false, false, 20}), expected);
}

// Every line fits, nothing is cut ("…"), and every word of every cell shows.
void expect_fits_whole(const std::vector<std::string>& lines, size_t width,
                       const std::vector<std::string>& words) {
  std::string all;
  for (const std::string& line : lines) {
    std::string shown = without_escapes(line);
    // Width is counted in display cells after escapes are removed, so wide characters count
    // double.
    EXPECT_LE(display_width(shown), width) << shown;
    all += shown + "\n";
  }
  // An ellipsis would mean a cell was cut rather than folded.
  EXPECT_EQ(all.find("…"), std::string::npos);
  for (const std::string& word : words) EXPECT_THAT(all, HasSubstr(word));
}

TEST(FrontTerminalTableTest, ANarrowTerminalDropsUniqueSourcesThenFoldsTextColumns) {
  TableRows rows = kRows;
  rows.push_back({"3", "Plan the launch of the new checkout", "acme:lead", "2:00"});
  // 56 cells wide as written; at 40 the sources go (lead is in two plans)
  // and the title folds at blanks.
  std::vector<std::string> lines = drawn(40, false, rows);
  expect_fits_whole(lines, 40, {"Write the", "report", "engineer", "acme:lead", "globex:lead",
                                "checkout", "1:30", "2:00", "1:45"});
  EXPECT_EQ(std::string(without_escapes(lines[3])).find("acme:engineer"), std::string::npos);
}

TEST(FrontTerminalTableTest, TooNarrowForTheLeastColumnsShowsARecordPerRow) {
  TableRows rows = kRows;
  rows.push_back({"3", "Plan the launch of the new checkout", "", "2:00"});
  std::vector<std::string> lines = drawn(24, true, rows);  // the least columns take 27
  EXPECT_EQ(lines[0], sgr("1", "Tuesday"));
  // A blank line follows the title in record form.
  EXPECT_EQ(lines[1], "");
  auto from =
      std::find(lines.begin(), lines.end(), sgr("1", "title: ") + sgr("1", "Plan the launch"));
  ASSERT_NE(from, lines.end());
  // Folded parts of a value are indented by the width of its "title: " label, seven cells.
  EXPECT_EQ(*(from + 1), blanks(7) + sgr("1", "of the new"));
  EXPECT_EQ(*(from + 2), blanks(7) + sgr("1", "checkout"));
  EXPECT_EQ(*(from + 3), sgr("1", "time: ") + sgr("36", "2:00"));  // no empty role
  // The footer shrinks to its filled cells joined by two blanks, in one bold run.
  EXPECT_EQ(lines.back(), sgr("1", "total  1:45"));
  std::vector<std::string> plain;
  for (const auto& line : lines) plain.push_back(without_escapes(line));
  // Roles are shortened here just as in the folded table, and row 2 is shown field by field too.
  expect_fits_whole(plain, 24, {"role: engineer", "role: lead", "n: 2", "time: 0:15"});
}

TEST(FrontTerminalTableTest, AWordLongerThanItsColumnFoldsWithoutSplittingAWideCharacter) {
  // Twelve wide characters take 24 cells with no blank to fold at, so the title has to break
  // between characters.
  TableRows rows{{"1", "日本語の会議日本語の会議", "", "1:00"}};
  std::vector<std::string> lines =
      table_lines(kColumns, rows, std::nullopt, std::nullopt, Screen{true, false, 24});
  expect_fits_whole(lines, 24, {"日本語", "の会議"});
  // Every line stays valid UTF-8, so no character was split across lines.
  for (const auto& line : lines) EXPECT_TRUE(is_valid_utf8(line)) << line;
}

TEST(FrontTerminalTableTest, ControlCharactersInCellsAreShownNotSent) {
  TableRows rows{{"1", "evil\x1b]0;owned\x07", "a\nb", "1:00"}};
  // On a terminal and in a pipe alike, cells and the title show ESC, BEL and newline as backslash
  // escapes. With colour off, no ESC byte may remain.
  for (bool terminal : {true, false}) {
    std::vector<std::string> lines =
        table_lines(kColumns, rows, std::nullopt, "t\x1b[2J", Screen{terminal, false, 80});
    std::string all;
    for (const auto& line : lines) all += line;
    EXPECT_EQ(all.find('\x1b'), std::string::npos) << all;
    EXPECT_THAT(all, HasSubstr("evil\\x1b]0;owned\\x07"));
    EXPECT_THAT(all, HasSubstr("a\\nb"));
  }
}

TEST(FrontTerminalTableTest, ShortenQualifiedKeepsSourcesThatTellValuesApart) {
  std::vector<TableColumn> columns{{"role", false, "", true}, {"title"}};
  TableRows rows{{"acme:engineer, globex:lead", "a:b"},
                 {"acme:lead", "x:y"},
                 {"", "z"},
                 {"plain", "w"}};
  // engineer occurs under acme only, so it drops its source; lead occurs under acme and globex, so
  // acme:lead keeps it. Values are taken one by one within a comma-separated cell. Empty and
  // unqualified values stay as they are, and the title column, lacking the flag, keeps "a:b".
  EXPECT_EQ(shorten_qualified(columns, rows),
            (TableRows{{"engineer, globex:lead", "a:b"}, {"acme:lead", "x:y"}, {"", "z"},
                       {"plain", "w"}}));
}

TEST(FrontTerminalTableTest, ShareBarsInEighths) {
  struct Case {
    double fraction;
    std::string bar;
  };
  std::string full;
  for (int i = 0; i < 24; ++i) full += "█";
  // A full bar is 24 blocks of eight eighths, 192 eighths in all. Fractions are clamped to 0..1,
  // and NaN draws nothing. 0.5 gives 12 blocks, which is 36 bytes because each block is three
  // bytes of UTF-8. Halves of an eighth round to even, so 0.5/192 gives nothing and 1.5/192 gives
  // two eighths.
  for (const Case& c : std::vector<Case>{{0.0, ""},
                                         {1.0, full},
                                         {2.5, full},
                                         {-1.0, ""},
                                         {std::nan(""), ""},
                                         {0.5, full.substr(0, 12 * 3)},
                                         {3.0 / 192, "▍"},     // 3 eighths
                                         {0.5 / 192, ""},      // half an eighth: to even
                                         {1.5 / 192, "▎"}}) {  // one and a half: to even
    EXPECT_EQ(share_bar(c.fraction), c.bar) << c.fraction;
  }
}

TEST(FrontTerminalTableTest, WidthIsColumnsThenTheTerminalThen80) {
  const char* saved = std::getenv("COLUMNS");
  // The current value is saved so it can be restored after the loop, leaving the environment as
  // the other tests expect.
  std::string kept = saved ? saved : "";
  for (const auto& [value, width] : std::vector<std::pair<const char*, size_t>>{
           {"132", 132}, {"0", 80}, {"-5", 80}, {"wide", 80}, {"", 80}, {nullptr, 80}}) {
    if (value) {
      ::setenv("COLUMNS", value, 1);
    } else {
      ::unsetenv("COLUMNS");
    }
    // A positive number in COLUMNS wins. Zero, negative, non-numeric, empty or unset values fall
    // through, and with -1 for the terminal the result is 80.
    EXPECT_EQ(terminal_width(-1), width) << (value ? value : "unset");  // -1: no terminal
  }
  if (saved) {
    ::setenv("COLUMNS", kept.c_str(), 1);
  } else {
    ::unsetenv("COLUMNS");
  }
}

}  // namespace
}  // namespace quor::front
