// A file's bytes as slices of buffers already in memory, written by writev
// in place of one buffer the slices are first copied into: the index and the
// trees a change rewrites are some hundreds of kB, mostly bytes read or built
// already, and a fresh buffer that size costs a page fault per 4 kB page to
// fill and an unmap to free. Internal to core/src/history.
#pragma once

#include <sys/uio.h>

#include <string>
#include <string_view>
#include <vector>

#include "quor/utils/error.hpp"

namespace quor::history {

class Pieces {
 public:
  // `bytes` must outlive the write; empty slices are skipped.
  void add(std::string_view bytes);
  size_t size() const { return size_; }
  const std::vector<iovec>& slices() const { return slices_; }

 private:
  std::vector<iovec> slices_;
  size_t size_ = 0;
};

// "<what> <path>: <errno's reason>", for a file call on `path` that failed.
Error file_error(std::string_view what, const std::string& path);

// Writes every piece to `fd` at its current offset, resuming after a short
// write; `path` names the file in an error.
Status write_pieces(int fd, const Pieces& pieces, const std::string& path);

// Maps in the pages of a fresh buffer of `size` bytes at `at` before it is
// filled, in one call rather than a fault per page: a change reads and
// builds trees of some 160 kB, whose pages faulted one by one cost about
// twice as much on a virtual machine. Only for a buffer over 64 kB; the bytes
// are left as they are, and where the system cannot (before Linux 5.14)
// nothing is done.
void map_in(char* at, size_t size);

}  // namespace quor::history
