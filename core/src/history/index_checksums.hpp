// The index's checksum states, saved beside it so that a change need not
// hash the whole index again. An index is checked against its trailing
// SHA-1 when read and gets a new one when written; at ten years both are some
// 320 kB of hashing for a change that rewrites one entry near the end. So the
// hash's state is kept at every kStateEvery bytes, and the states of the
// index this code wrote last are saved in .git/quor-index-checksums with the
// index's identity (size, times, inode) and trailing checksum.
//
// The saved file is only a hint: it is used when the index's identity and
// checksum are the ones saved (nothing else wrote the index since), its own
// checksum holds, and the state resumed from hashes the rest of the index to
// its trailing checksum; otherwise the index is hashed whole, as before.
// Internal to core/src/history.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/saved_states.hpp"

namespace quor::history {

// What tells one index file from another without reading it.
struct IndexIdentity {
  uint64_t size = 0;
  int64_t mtime_s = 0;
  int64_t mtime_ns = 0;
  int64_t ctime_s = 0;
  int64_t ctime_ns = 0;
  uint64_t inode = 0;
  uint64_t device = 0;

  static IndexIdentity of(const struct stat& st);
  bool operator==(const IndexIdentity&) const = default;
};

// The saved states of the index this code wrote last.
struct IndexChecksums {
  IndexIdentity identity;
  Sha1Digest checksum{};  // the index's trailing checksum
  std::vector<Sha1::State> states;
};

// The hash of the bytes of `index` (the whole file, whose identity is
// `identity`) before `first`, states kept: resumed from `saved` when it was
// saved for this very file and the state resumed from hashes the rest of the
// file to its checksum; else from the start, once the whole file is checked
// against its checksum. None when that check fails.
std::optional<StatedHash> hashed_before(std::string_view index, const IndexIdentity& identity,
                                        const std::optional<IndexChecksums>& saved,
                                        size_t first);

// The path of the saved states of the index at `index_path`.
std::string checksums_path(const std::string& index_path);

// The saved states for an index of `index_size` bytes, or none when the
// file is missing, damaged or made for another size.
std::optional<IndexChecksums> read_index_checksums(const std::string& path,
                                                   uint64_t index_size);

// Saves `saved` over the file in place (saved_states.hpp's save); best
// effort.
void save_index_checksums(const std::string& path, const IndexChecksums& saved);

}  // namespace quor::history
