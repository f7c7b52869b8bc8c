// SHA-1 (history/sha1.hpp): the compression function in plain C++, and over
// the SHA extensions of x86 processors where the processor reports them
// (four times faster on a long index).
#include "history/sha1.hpp"

#include <algorithm>
#include <cstring>

#include "history/cpu_features.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quor::history {
namespace {

// Called here with n of 1, 5 and 30 only.
constexpr uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// SHA-1 reads its message as big-endian 32-bit words.
uint32_t load_be(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void portable_blocks(uint32_t state[5], const unsigned char* data, size_t count) {
  for (; count > 0; --count, data += 64) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = load_be(data + 4 * i);
    // The 16 words of the block are expanded into 80 schedule words, one per round.
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i) {
      uint32_t f = 0, k = 0;
      // The 80 rounds use four bit functions, 20 rounds each: b choosing between c and d, parity,
      // majority, then parity again.
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      uint32_t t = rotl(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = rotl(b, 30);
      b = a;
      a = t;
    }
    // Each block's result is added to the state it started from.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
  }
}

#if defined(__x86_64__)
// Four rounds of the SHA extensions' SHA-1, the message schedule carried in
// m0..m3 as in Intel's description of the instructions.
__attribute__((target("sha,sse4.1"))) void sha_ni_blocks(uint32_t state[5],
                                                         const unsigned char* data,
                                                         size_t count) {
  const __m128i flip = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  // Shuffle 0x1B reverses the four 32-bit lanes, putting a in the top lane, where the SHA
  // instructions expect it; e sits alone in the top lane of e0.
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (; count > 0; --count, data += 64) {
    // The block's starting abcd and e are kept to be added back after its 80 rounds.
    __m128i abcd_saved = abcd;
    __m128i e_saved = e0;
    __m128i m[4];
    for (int i = 0; i < 4; ++i) {
      m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)),
                              flip);
    }
    __m128i e1;
    // Rounds 0-3.
    e0 = _mm_add_epi32(e0, m[0]);
    e1 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
    // Rounds 4-79: each group of four takes the next schedule word.
    for (int group = 1; group < 20; ++group) {
      // At group g, m[g % 4] still holds the words of group g - 4; from group 4 on it is replaced
      // by words 4g to 4g+3, computed from the groups g-4 to g-1 it and the other three hold.
      __m128i& cur = m[group % 4];
      if (group >= 4) {
        // cur = sha1msg2(sha1msg1(cur, next) ^ m[group-2], prev)
        cur = _mm_sha1msg2_epu32(
            _mm_xor_si128(_mm_sha1msg1_epu32(cur, m[(group + 1) % 4]), m[(group + 2) % 4]),
            m[(group + 3) % 4]);
      }
      // The abcd before each four rounds is saved in the other e register, and sha1nexte derives
      // the next group's e from it.
      __m128i& into = group % 2 == 1 ? e1 : e0;
      into = _mm_sha1nexte_epu32(into, cur);
      (group % 2 == 1 ? e0 : e1) = abcd;
      // Groups 0-4 (rounds 0-19) use function 0, groups 5-9 function 1, and so on; group 7, rounds
      // 28-31, uses function 1.
      switch (group / 5) {  // the round function, an immediate operand
        case 0: abcd = _mm_sha1rnds4_epu32(abcd, into, 0); break;
        case 1: abcd = _mm_sha1rnds4_epu32(abcd, into, 1); break;
        case 2: abcd = _mm_sha1rnds4_epu32(abcd, into, 2); break;
        default: abcd = _mm_sha1rnds4_epu32(abcd, into, 3); break;
      }
    }
    // The last e is derived from the abcd kept before the final four rounds, plus the block's
    // starting e.
    e0 = _mm_sha1nexte_epu32(e0, e_saved);
    abcd = _mm_add_epi32(abcd, abcd_saved);
  }
  // The lanes are reversed back into the order state holds a to d in.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}
#endif

using BlockFn = void (*)(uint32_t*, const unsigned char*, size_t);

BlockFn block_function() {
#if defined(__x86_64__)
  // The choice is made once, on the first call, and static initialization is thread-safe; later
  // calls reuse it.
  static const BlockFn chosen = cpu_has_sha_ni() ? sha_ni_blocks : portable_blocks;
  return chosen;
#else
  return portable_blocks;
#endif
}

}  // namespace

Sha1::Sha1(bool fast) : fast_(fast), state_{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0} {}

// The pending buffer starts empty, so the result matches one pass only when length is a multiple
// of 64, as kStateEvery is.
Sha1 Sha1::resumed(const State& state, uint64_t length, bool fast) {
  Sha1 hash(fast);
  std::copy(state.begin(), state.end(), hash.state_);
  hash.length_ = length;
  return hash;
}

void Sha1::blocks(const unsigned char* data, size_t count) {
  (fast_ ? block_function() : portable_blocks)(state_, data, count);
}

void Sha1::update(const void* data, size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  length_ += size;
  // With 50 bytes pending and 100 given, 14 complete a block, one more block is hashed straight
  // from the input, and 22 stay pending.
  if (pending_size_ > 0) {
    size_t take = std::min(size, 64 - pending_size_);
    std::memcpy(pending_ + pending_size_, p, take);
    pending_size_ += take;
    p += take;
    size -= take;
    if (pending_size_ < 64) return;
    blocks(pending_, 1);
    pending_size_ = 0;
  }
  blocks(p, size / 64);
  p += size / 64 * 64;
  size %= 64;
  std::memcpy(pending_, p, size);
  pending_size_ = size;
}

Sha1Digest Sha1::finish() {
  uint64_t bits = length_ * 8;
  unsigned char tail[128] = {};
  std::memcpy(tail, pending_, pending_size_);
  tail[pending_size_] = 0x80;
  // The padding is 0x80, zeros, then the bit length in eight big-endian bytes: 55 pending bytes
  // fit in one block (55 + 9 = 64), while 56 need two.
  size_t total = pending_size_ + 9 <= 64 ? 64 : 128;
  for (int i = 0; i < 8; ++i) tail[total - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  blocks(tail, total / 64);
  Sha1Digest out;
  for (int i = 0; i < 5; ++i) {
    // State words are written out big-endian; state_ is left padded, so the hash is not reused
    // after this.
    for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<unsigned char>(state_[i] >> (24 - 8 * j));
  }
  return out;
}

Sha1Digest sha1(std::string_view data, bool fast) {
  Sha1 hash(fast);
  hash.update(data);
  return hash.finish();
}

}  // namespace quor::history
