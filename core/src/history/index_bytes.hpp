// The old index mapped, and a new index as pieces: runs of the old index's
// bytes, copied by no one, between the bytes of the entries a change writes.
// The new index notes the first byte where it differs from the old, which is
// where its checksum has to be taken from again (history/index_checksums.hpp).
// Internal to core/src/history.
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "history/index_checksums.hpp"
#include "history/pieces.hpp"

namespace quor::history {

// The index file mapped for reading: its bytes stay where the page cache
// holds them, and the new index is written from slices of them. Another git
// replaces the index by renaming its own file over it, never in place, so
// the mapping is not cut short under us.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();
  // Maps the first `size` bytes of `fd` (more than none); false when it
  // cannot (errno says why).
  bool map(int fd, size_t size);
  std::string_view bytes() const { return {static_cast<const char*>(at_), size_}; }

 private:
  void* at_ = nullptr;
  size_t size_ = 0;
};

class NewIndex {
 public:
  // `old`: the old index's whole file, checksum included; it must outlive
  // this.
  explicit NewIndex(std::string_view old);
  NewIndex(const NewIndex&) = delete;
  NewIndex& operator=(const NewIndex&) = delete;

  // The old index's bytes [offset, offset + size): next to the previous
  // copy, they join it.
  void copy(size_t offset, size_t size);
  void add(std::string bytes);

  // The bytes so far (no checksum).
  Pieces pieces();
  // The first byte where the new index differs from the old (checksum
  // left out): the end of the shorter one when one starts the other.
  size_t first_change();
  // Feeds the bytes from `offset` on to `hash`.
  void hash_from(size_t offset, StatedHash& hash);

 private:
  void flush();
  void append(std::string_view bytes);

  std::string_view old_;  // checksum left out
  Pieces pieces_;
  std::deque<std::string> owned_;  // never moved: the pieces point into them
  size_t size_ = 0;
  size_t first_change_ = std::string_view::npos;
  size_t run_at_ = 0;
  size_t run_size_ = 0;
};

}  // namespace quor::history
