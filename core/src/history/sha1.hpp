// SHA-1 for what the history writes itself: the index's trailing checksum
// (whose states part way through are saved and resumed) and tree ids.
// Not a guard against a crafted collision (objects that arrive from another
// machine are checked by git's own hashing when fetched); a checksum of a
// file we write and read back, so plain SHA-1 and, where the processor has
// them, its SHA instructions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quor::history {

using Sha1Digest = std::array<unsigned char, 20>;

class Sha1 {
 public:
  // `fast`: the processor's SHA instructions where it has them.
  explicit Sha1(bool fast = true);
  void update(const void* data, size_t size);
  void update(std::string_view data) { update(data.data(), data.size()); }
  Sha1Digest finish();

  // The state after a whole number of 64-byte blocks, as saved to resume
  // from; only meaningful when bytes_hashed() is a multiple of 64.
  using State = std::array<uint32_t, 5>;
  State state() const { return {state_[0], state_[1], state_[2], state_[3], state_[4]}; }
  uint64_t bytes_hashed() const { return length_; }
  // A hash that continues after `length` bytes (a multiple of 64) whose
  // state was `state`.
  static Sha1 resumed(const State& state, uint64_t length, bool fast = true);

 private:
  void blocks(const unsigned char* data, size_t count);

  bool fast_;
  uint32_t state_[5];
  uint64_t length_ = 0;
  unsigned char pending_[64];
  size_t pending_size_ = 0;
};

Sha1Digest sha1(std::string_view data, bool fast = true);

}  // namespace quor::history
