// The new index's pieces (history/index_bytes.hpp).
#include "history/index_bytes.hpp"

#include <sys/mman.h>

#include <algorithm>

namespace quor::history {

MappedFile::~MappedFile() {
  // Unmaps only what map() mapped.
  if (at_ != nullptr) ::munmap(at_, size_);
}

bool MappedFile::map(int fd, size_t size) {
  // Mapped whole at once: the entries are all read, and page by page the
  // faults cost more than the reading (ten years: 80 pages).
  void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  // On failure nothing is kept, and errno is left as mmap set it.
  if (at == MAP_FAILED) return false;
  at_ = at;
  size_ = size;
  return true;
}

// Drops the trailing 20-byte checksum, so `old` must hold at least 20 bytes.
NewIndex::NewIndex(std::string_view old) : old_(old.substr(0, old.size() - 20)) {}

void NewIndex::copy(size_t offset, size_t size) {
  // A copy that starts where the pending run ends extends it, so neighbouring untouched entries
  // become one slice.
  if (run_size_ > 0 && run_at_ + run_size_ == offset) {
    run_size_ += size;
    return;
  }
  flush();
  run_at_ = offset;
  run_size_ = size;
}

// The pending run goes out first, keeping the order. The deque keeps each string where it is while
// `pieces_` points into it.
void NewIndex::add(std::string bytes) {
  flush();
  owned_.push_back(std::move(bytes));
  append(owned_.back());
}

void NewIndex::flush() {
  if (run_size_ > 0) append(old_.substr(run_at_, run_size_));
  run_size_ = 0;
}

void NewIndex::append(std::string_view bytes) {
  // Bytes that are the old index's own bytes at this same offset cannot differ and are not
  // compared.
  if (first_change_ == std::string_view::npos && bytes.data() != old_.data() + size_) {
    size_t at = std::min(size_, old_.size());
    std::string_view before = old_.substr(at, bytes.size());
    auto differs = std::mismatch(before.begin(), before.end(), bytes.begin()).first;
    // The first mismatch, or an old index too short to hold the new bytes, marks the change. At
    // size_ 100, new bytes differing at their byte 3 give 103.
    if (differs != before.end() || before.size() < bytes.size()) {
      first_change_ = size_ + static_cast<size_t>(differs - before.begin());
    }
  }
  pieces_.add(bytes);
  size_ += bytes.size();
}

Pieces NewIndex::pieces() {
  flush();
  return pieces_;
}

size_t NewIndex::first_change() {
  flush();
  // With no mismatch, the end of the shorter index is the first change.
  return std::min(first_change_, std::min(size_, old_.size()));
}

void NewIndex::hash_from(size_t offset, StatedHash& hash) {
  flush();
  size_t at = 0;
  for (const iovec& slice : pieces_.slices()) {
    std::string_view bytes(static_cast<const char*>(slice.iov_base), slice.iov_len);
    // Slices wholly before `offset` are skipped, and the one holding it is fed from there on. For
    // slices of 10 and 10 and offset 15, the second is fed from its byte 5.
    if (at + bytes.size() > offset) hash.update(bytes.substr(offset > at ? offset - at : 0));
    at += bytes.size();
  }
}

}  // namespace quor::history
