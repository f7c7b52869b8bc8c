/*
 * Checks TomlTable, a handle over a parsed TOML document that detail::toml_of exposes. Copies are
 * deep, and a moved-from table is empty but still takes values. An empty handle equals an empty
 * document. setting gives the value's shown text, with a number only for integers and floats. Read
 * errors keep the parser's message and the invalid_input code.
 */
#include "quor/utils/toml_table.hpp"

#include <utility>

#include "quor/detail/toml_table_access.hpp"
#include "support/memory_storage.hpp"

namespace quor {
namespace {

using detail::toml_of;
using testing::FailsContaining;
using testing::FailsWithCode;

// Unwraps with value(), so it is used only for texts expected to parse.
TomlTable read(std::string_view text) { return read_toml_table(text).value(); }

TEST(TomlTable, CopiesAreDeepAndAMovedFromTableIsEmpty) {
  TomlTable original = read("a = 1\n[b]\nc = 'x'\n");
  TomlTable copy = original;
  EXPECT_EQ(copy, original);
  // Changing c in the copy's nested table leaves the original's c as x, which shows the nested
  // table is not shared.
  toml_of(copy).at("b").as_table()->insert_or_assign("c", "y");
  EXPECT_EQ(toml_of(original)["b"]["c"].value<std::string>(), "x");
  EXPECT_NE(copy, original);
  copy = original;
  EXPECT_EQ(copy, original);

  TomlTable moved = std::move(copy);
  EXPECT_EQ(moved, original);
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): the state is defined
  EXPECT_EQ(copy, TomlTable());
  toml_of(copy).insert("d", 2);  // a moved-from table takes values again
  EXPECT_EQ(toml_of(copy)["d"].value<int64_t>(), 2);
}

TEST(TomlTable, AnEmptyHandleEqualsAnEmptyDocumentAndHasNoSettings) {
  TomlTable none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none, read(""));
  EXPECT_FALSE(none.setting("a").has_value());
  EXPECT_TRUE(toml_of(none).empty());
}

TEST(TomlTable, ASettingGivesItsNumberOnlyForIntegersAndFloats) {
  TomlTable table = read("i = 3\nf = 0.5\ns = '3'\nb = true\n");
  // Integers come back as doubles, so i gives 3.0, and shown keeps the TOML spelling with its
  // quotes.
  EXPECT_EQ(table.setting("i")->number, 3.0);
  EXPECT_EQ(table.setting("f")->number, 0.5);
  EXPECT_EQ(table.setting("s")->number, std::nullopt);
  EXPECT_EQ(table.setting("s")->shown, "'3'");
  EXPECT_EQ(table.setting("b")->number, std::nullopt);
  EXPECT_FALSE(table.setting("missing").has_value());
}

TEST(TomlTable, ReadingKeepsTheReadersRefusal) {
  EXPECT_THAT(read_toml_table("a = 1\na = 2\n"), FailsContaining("TOML parse error at line 2"));
  EXPECT_THAT(read_toml_table("a = 1\na = 2\n"), FailsWithCode(ErrorCode::invalid_input));
}

}  // namespace
}  // namespace quor
