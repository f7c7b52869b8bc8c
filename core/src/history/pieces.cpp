// Slices written with writev (history/pieces.hpp): at most IOV_MAX slices a
// call, a short write resumed from the byte the kernel stopped at.
#include "history/pieces.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "quor/utils/strings.hpp"

namespace quor::history {

void Pieces::add(std::string_view bytes) {
  if (bytes.empty()) return;
  slices_.push_back({const_cast<char*>(bytes.data()), bytes.size()});
  size_ += bytes.size();
}

Error file_error(std::string_view what, const std::string& path) {
  return Error(ErrorCode::io, format("{} {}: {}", what, path, std::strerror(errno)));
}

Status write_pieces(int fd, const Pieces& pieces, const std::string& path) {
  std::vector<iovec> left = pieces.slices();
  size_t first = 0;
  while (first < left.size()) {
    int count = static_cast<int>(std::min<size_t>(left.size() - first, IOV_MAX));
    ssize_t put = ::writev(fd, left.data() + first, count);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return fail(file_error("Cannot write", path));
    if (put == 0) return fail(ErrorCode::io, format("Cannot write {}: nothing written", path));
    auto done = static_cast<size_t>(put);
    while (first < left.size() && done >= left[first].iov_len) done -= left[first++].iov_len;
    if (done > 0) {
      left[first].iov_base = static_cast<char*>(left[first].iov_base) + done;
      left[first].iov_len -= done;
    }
  }
  return {};
}

void map_in(char* at, size_t size) {
  constexpr size_t kWorthIt = size_t{64} << 10;
  if (size < kWorthIt) return;
  static const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  // Whole pages inside the buffer only: the pages at its ends may hold
  // other allocations, and are faulted as usual.
  uintptr_t first = (reinterpret_cast<uintptr_t>(at) + page - 1) & ~(page - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(at) + size) & ~(page - 1);
#ifdef MADV_POPULATE_WRITE
  if (first < end) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
  (void)first;
  (void)end;
#endif
}

}  // namespace quor::history
