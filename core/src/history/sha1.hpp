// SHA-1 for what the history writes itself: the index's trailing checksum.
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
