// The one depth limit of every recursive reading or conversion of nested
// data (JSON documents, Python values to and from TOML or JSON), so that a
// hostile value fails with a clear error instead of exhausting the stack.
//
// It equals the TOML reader's own limit on nested values, so whatever can be
// converted can also be written to a file and read back.
#pragma once

#include <cstddef>

namespace quor {

// Containers (arrays, tables, objects) allowed inside one another.
inline constexpr std::size_t kMaxNestingDepth = 256;

// The message of a value nested deeper than kMaxNestingDepth.
inline constexpr const char* kNestingTooDeep = "nesting too deep (more than 256 levels)";

}  // namespace quor
