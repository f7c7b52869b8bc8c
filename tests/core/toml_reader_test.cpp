#include "utils/toml_reader.hpp"

#include <string>

#include "support/memory_storage.hpp"

namespace quor {
namespace {

using testing::FailsWith;
using testing::Succeeds;

// "[x.a.a...]" with `dots` dots: a table nested dots + 2 deep, document included.
std::string deep_header(size_t dots) {
  std::string text = "title = \"t\"\n[x";
  for (size_t i = 0; i < dots; ++i) text += ".a";
  return text + "]\nk = 1\n";
}

TEST(TomlReader, LongKeyChainsFailInsteadOfExhaustingTheStack) {
  // In a child process: before the limit such a document crashed the reader.
  EXPECT_EXIT(std::exit(parse_toml(deep_header(50000)).has_value() ? 1 : 0),
              ::testing::ExitedWithCode(0), "");
  EXPECT_THAT(parse_toml(deep_header(255)),
              FailsWith("TOML parse error at line 2, column 511: "
                        "nesting too deep (more than 256 levels)"));
  EXPECT_THAT(parse_toml(deep_header(254)), Succeeds());
  std::string dotted = "a";
  for (int i = 0; i < 300; ++i) dotted += " . \"q.\"";
  EXPECT_THAT(parse_toml(dotted + " = 1"), FailsWith("TOML parse error at line 1, column 1781: "
                                                     "nesting too deep (more than 256 levels)"));
}

TEST(TomlReader, DotsInStringsCommentsAndNumbersAreNoKeyChain) {
  std::string dots(400, '.');
  std::string floats = "f = [";
  for (int i = 0; i < 300; ++i) floats += "1.5, ";
  std::string text = "s = \"" + dots + "\"\nl = '" + dots + "'\nm = \"\"\"\n" + dots +
                     "\n\"\"\"\n# " + dots + "\n" + floats + "2.5]\n";
  EXPECT_THAT(parse_toml(text), Succeeds());
}

TEST(TomlReader, TextTheParsersOwnChecksTrippedOnIsAnError) {
  // The parser's own check of this once aborted the process (debug) or was
  // assumed true (optimised clang).
  for (const char* text : {"[[[session]]\n", "[[ [session]]\n", "[[x]]\n[[[x]]]\n",
                           // Not white space, where the parser asks (its tables once
                           // reached "unreachable" for these).
                           "\u00a1 = 1\n", "a = 1\n\ufefb = 2\n", "\u3001x = 1\n"}) {
    EXPECT_FALSE(parse_toml(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace quor
