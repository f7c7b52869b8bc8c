// The index's saved checksum states (history/index_checksums.hpp). The file:
// a magic line, the interval, the index's identity and trailing checksum,
// the states, then the SHA-1 of all of that, so that a torn or damaged file
// reads as none. Numbers are little-endian.
#include "history/index_checksums.hpp"

#include <cstring>

namespace quor::history {
namespace {

// Passed to read_saved and save: a file that does not start with it reads as none.
constexpr std::string_view kMagic = "quor index checksums 1\n";
// size, the two mtime words, the two ctime words, inode and device.
constexpr size_t kIdentityWords = 7;

size_t content_size(size_t states) {
  // 8 bytes of interval, 56 of identity, 20 of checksum, then each state.
  return 8 + 8 * kIdentityWords + 20 + kSavedStateSize * states;
}

std::string encoded(const IndexChecksums& saved) {
  std::string out;
  out.reserve(content_size(saved.states.size()));
  // The interval goes first, so decoded rejects a file saved with another kStateEvery.
  put_number(out, kStateEvery, 8);
  const IndexIdentity& id = saved.identity;
  // This order must match the order in which decoded reads the words back.
  for (uint64_t word : {id.size, uint64_t(id.mtime_s), uint64_t(id.mtime_ns), uint64_t(id.ctime_s),
                        uint64_t(id.ctime_ns), id.inode, id.device}) {
    put_number(out, word, 8);
  }
  out.append(reinterpret_cast<const char*>(saved.checksum.data()), saved.checksum.size());
  put_states(out, saved.states);
  return out;
}

// `in` must hold exactly content_size(states) bytes. read_index_checksums asks read_saved for that
// size.
std::optional<IndexChecksums> decoded(std::string_view in, size_t states) {
  if (take_number(in, 8) != kStateEvery) return std::nullopt;
  IndexChecksums saved;
  IndexIdentity& id = saved.identity;
  id.size = take_number(in, 8);
  id.mtime_s = static_cast<int64_t>(take_number(in, 8));
  id.mtime_ns = static_cast<int64_t>(take_number(in, 8));
  id.ctime_s = static_cast<int64_t>(take_number(in, 8));
  id.ctime_ns = static_cast<int64_t>(take_number(in, 8));
  id.inode = take_number(in, 8);
  id.device = take_number(in, 8);
  std::memcpy(saved.checksum.data(), in.data(), 20);
  in.remove_prefix(20);
  saved.states = take_states(in, states);
  return saved;
}

}  // namespace

IndexIdentity IndexIdentity::of(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
          st.st_ctim.tv_sec, st.st_ctim.tv_nsec, static_cast<uint64_t>(st.st_ino),
          static_cast<uint64_t>(st.st_dev)};
}

std::optional<StatedHash> hashed_before(std::string_view index, const IndexIdentity& identity,
                                        const std::optional<IndexChecksums>& saved,
                                        size_t first) {
  // The index's bytes without its 20-byte trailing checksum.
  std::string_view bytes = index.substr(0, index.size() - 20);
  std::string_view checksum = index.substr(bytes.size());
  auto same = [&](const Sha1Digest& digest) {
    return std::memcmp(digest.data(), checksum.data(), digest.size()) == 0;
  };
  // The last saved state at or before `first`. With interval N and `first` at 2.5N, resume is 2:
  // hashing resumes from the saved state for byte 2N and covers the 0.5N bytes up to `first`.
  size_t resume = std::min(first, bytes.size()) / kStateEvery;
  if (saved && saved->identity == identity && same(saved->checksum)) {
    if (resume == 0) {  // nothing saved to rely on: the start is every hash's start
      StatedHash hash;
      hash.update(bytes.substr(0, first));
      return hash;
    }
    StatedHash hash(saved->states, resume + 1);
    hash.update(bytes.substr(resume * kStateEvery, first - resume * kStateEvery));
    // A copy hashes the rest of the file. Only if that ends at the file's own checksum are the
    // saved states trusted. The hash before `first` is what is returned.
    StatedHash rest = hash;
    rest.update(bytes.substr(first));
    if (same(rest.digest())) return hash;
  }
  // Saved states missing, stale or wrong: the whole file is hashed, which also checks it.
  StatedHash whole;
  whole.update(bytes);
  if (!same(whole.digest())) return std::nullopt;
  // The states of this full pass serve as the saved ones would have.
  StatedHash hash(whole.states(), resume + 1);
  hash.update(bytes.substr(resume * kStateEvery, first - resume * kStateEvery));
  return hash;
}

std::string checksums_path(const std::string& index_path) {
  size_t slash = index_path.rfind('/');
  // Beside the index file, or in "." for a bare name.
  std::string folder = slash == std::string::npos ? "." : index_path.substr(0, slash);
  return folder + "/quor-index-checksums";
}

std::optional<IndexChecksums> read_index_checksums(const std::string& path,
                                                   uint64_t index_size) {
  // Under 32 bytes (a 12-byte header and a 20-byte checksum), nothing is read.
  if (index_size < 32) return std::nullopt;
  // States cover only the bytes before the checksum.
  size_t states = state_count(index_size - 20);
  std::optional<std::string> content =
      read_saved(path, kMagic, saved_size(kMagic, content_size(states)));
  if (!content) return std::nullopt;
  std::optional<IndexChecksums> saved = decoded(*content, states);
  // A file saved for an index of another size is not used.
  if (!saved || saved->identity.size != index_size) return std::nullopt;
  return saved;
}

void save_index_checksums(const std::string& path, const IndexChecksums& saved) {
  save(path, kMagic, encoded(saved));
}

}  // namespace quor::history
