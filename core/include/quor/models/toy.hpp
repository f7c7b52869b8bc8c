// A demonstration value holding one word; it shows that calls, equality and
// hashing reach the core.
#pragma once

#include <cstdint>
#include <string>

namespace quor {

struct Toy {
  std::string word;

  // SipHash-1-3 with an all-zero key over the word's bytes followed by 0xFF,
  // as a signed value.
  int64_t hash() const;

  friend bool operator==(const Toy&, const Toy&) = default;
};

}  // namespace quor
