// SHA-1 states kept part way through a long hash, and the small files of
// .git/ they are saved in, so that the next change to a long object (the
// index, the logs folder's tree) hashes only from its first changed byte.
// A saved file is only ever a hint: it ends with the SHA-1 of all before,
// so a torn or damaged one reads as none, and whoever resumes from a state
// first proves it against a digest it already trusts.
// Internal to core/src/history.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/sha1.hpp"

namespace quor::history {

constexpr size_t kStateEvery = size_t{8} << 10;  // a multiple of SHA-1's 64-byte block

// How many states a hash of `size` bytes keeps (one at its start).
constexpr size_t state_count(uint64_t size) { return static_cast<size_t>(size / kStateEvery) + 1; }

// A SHA-1 that keeps its state at every kStateEvery bytes it hashes:
// states()[i] is the state after i * kStateEvery bytes.
class StatedHash {
 public:
  StatedHash();
  // Continues after the first `count` of `states` (at least one).
  StatedHash(std::vector<Sha1::State> states, size_t count);

  void update(std::string_view data);
  uint64_t bytes_hashed() const { return hash_.bytes_hashed(); }
  const std::vector<Sha1::State>& states() const { return states_; }
  // The digest of what was hashed; the states stay.
  Sha1Digest digest() const;

 private:
  Sha1 hash_;
  std::vector<Sha1::State> states_;
};

// Little-endian numbers and states, as the saved files hold them; a reader
// is given exactly the bytes it takes (the file's size was checked first).
void put_number(std::string& out, uint64_t value, int bytes);
uint64_t take_number(std::string_view& in, int bytes);
void put_states(std::string& out, const std::vector<Sha1::State>& states);
std::vector<Sha1::State> take_states(std::string_view& in, size_t count);

// Bytes of a saved file's own size per state.
constexpr size_t kSavedStateSize = 20;

// The content of the saved file at `path` after `magic`, its own checksum
// off; none when the file is missing, not `size` bytes long in all, of
// another magic, or its checksum is wrong.
std::optional<std::string> read_saved(const std::string& path, std::string_view magic,
                                      size_t size);

// Writes `magic` + `content` + their SHA-1 over the file at `path` in place:
// a new file at every change would cost the file system an inode to find
// and one to free, and a reader that meets a half-written file finds its own
// checksum wrong. Best effort: a file that cannot be written is removed, and
// the next change hashes whole.
void save(const std::string& path, std::string_view magic, std::string_view content);

// The full size of a saved file of `content` bytes after `magic`.
constexpr size_t saved_size(std::string_view magic, size_t content) {
  return magic.size() + content + 20;
}

}  // namespace quor::history
