#include "libs/shim_library.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "quor/utils/error.hpp"

namespace quor {
namespace {

using ::testing::HasSubstr;

std::string shim(const std::string& kind) {
  return std::string(QUOR_TEST_SHIM_DIR) + "/quor_test_shim_" + kind + ".so";
}

TEST(ShimLibrary, TakesTheTableOfALibraryBuiltFromTheSameHeader) {
  const void* table = load_shim_table(shim("same"), "quor_test_calls", "test library", "same");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(*static_cast<const int*>(table), 42);
}

// A library left from another build (its table of another shape) is refused
// before its table is taken, whether it has another stamp or none.
TEST(ShimLibrary, RefusesALibraryOfAnotherBuild) {
  for (const std::string kind : {"other", "unstamped"}) {
    SCOPED_TRACE(kind);
    try {
      load_shim_table(shim(kind), "quor_test_calls", "test library", "same");
      FAIL() << "loaded";
    } catch (const InternalFailure& e) {
      EXPECT_THAT(e.what(), HasSubstr("Cannot load the test library " + shim(kind)));
      EXPECT_THAT(e.what(), HasSubstr("built from other sources than this program"));
    }
  }
}

TEST(ShimLibrary, AMissingLibraryIsNamed) {
  try {
    load_shim_table(shim("missing"), "quor_test_calls", "test library", "same");
    FAIL() << "loaded";
  } catch (const InternalFailure& e) {
    EXPECT_THAT(e.what(), HasSubstr("Cannot load the test library " + shim("missing")));
  }
}

}  // namespace
}  // namespace quor
