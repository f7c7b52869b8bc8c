/*
 * Hashes the word followed by one 0xFF byte with siphash13, and returns the 64-bit result
 * reinterpreted as signed.
 */
#include "quor/models/toy.hpp"

#include "quor/utils/siphash.hpp"

namespace quor {

int64_t Toy::hash() const {
  std::string data = word;
  data += '\xFF';
  return static_cast<int64_t>(siphash13(0, 0, data));
}

}  // namespace quor
