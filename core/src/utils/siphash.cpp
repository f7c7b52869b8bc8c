/*
 * Computes a keyed 64-bit SipHash-style digest of a byte string: one mixing round per 8-byte
 * little-endian block, a closing block, then three finishing rounds before the state words are
 * folded by XOR.
 */
#include "quor/utils/siphash.hpp"

#include <cstring>

namespace quor {
namespace {

inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct State {
  uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }
  void compress(uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

}  // namespace

uint64_t siphash13(uint64_t k0, uint64_t k1, std::string_view data) {
  State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
          k1 ^ 0x7465646279746573ULL};
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  size_t n = data.size();
  size_t whole = n - n % 8;
  for (size_t i = 0; i < whole; i += 8) {
    uint64_t m = 0;
    for (int k = 0; k < 8; ++k) m |= uint64_t(p[i + k]) << (8 * k);
    s.compress(m);
  }
  // The length's low byte goes in the top byte of the closing block, with the tail bytes below it:
  // 11 bytes give one whole block, then 3 tail bytes plus 11 << 56.
  uint64_t last = uint64_t(n & 0xff) << 56;
  for (size_t k = 0; k < n % 8; ++k) last |= uint64_t(p[whole + k]) << (8 * k);
  s.compress(last);
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace quor
