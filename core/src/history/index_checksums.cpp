// The index's saved checksum states (history/index_checksums.hpp). The file:
// a magic line, the interval, the index's identity and trailing checksum,
// the states, then the SHA-1 of all of that, so that a torn or damaged file
// reads as none. Numbers are little-endian.
#include "history/index_checksums.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "quor/utils/strings.hpp"

namespace quor::history {
namespace {

constexpr std::string_view kMagic = "quor index checksums 1\n";
constexpr size_t kIdentityWords = 7;
constexpr size_t kStateSize = 20;

size_t file_size(size_t states) {
  return kMagic.size() + 8 + 8 * kIdentityWords + 20 + kStateSize * states + 20;
}

size_t state_count(uint64_t index_size) { return (index_size - 20) / kStateEvery + 1; }

void put(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint64_t get(std::string_view& in, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    value |= uint64_t{static_cast<unsigned char>(in[static_cast<size_t>(i)])} << (8 * i);
  }
  in.remove_prefix(static_cast<size_t>(bytes));
  return value;
}

std::string encoded(const IndexChecksums& saved) {
  std::string out(kMagic);
  out.reserve(file_size(saved.states.size()));
  put(out, kStateEvery, 8);
  const IndexIdentity& id = saved.identity;
  for (uint64_t word : {id.size, uint64_t(id.mtime_s), uint64_t(id.mtime_ns), uint64_t(id.ctime_s),
                        uint64_t(id.ctime_ns), id.inode, id.device}) {
    put(out, word, 8);
  }
  out.append(reinterpret_cast<const char*>(saved.checksum.data()), saved.checksum.size());
  for (const Sha1::State& state : saved.states) {
    for (uint32_t word : state) put(out, word, 4);
  }
  Sha1Digest own = sha1(out);
  out.append(reinterpret_cast<const char*>(own.data()), own.size());
  return out;
}

std::optional<IndexChecksums> decoded(std::string_view in, size_t states) {
  if (in.size() != file_size(states) || !in.starts_with(kMagic)) return std::nullopt;
  Sha1Digest own = sha1(in.substr(0, in.size() - 20));
  if (std::memcmp(own.data(), in.data() + in.size() - 20, 20) != 0) return std::nullopt;
  in.remove_prefix(kMagic.size());
  if (get(in, 8) != kStateEvery) return std::nullopt;
  IndexChecksums saved;
  IndexIdentity& id = saved.identity;
  id.size = get(in, 8);
  id.mtime_s = static_cast<int64_t>(get(in, 8));
  id.mtime_ns = static_cast<int64_t>(get(in, 8));
  id.ctime_s = static_cast<int64_t>(get(in, 8));
  id.ctime_ns = static_cast<int64_t>(get(in, 8));
  id.inode = get(in, 8);
  id.device = get(in, 8);
  std::memcpy(saved.checksum.data(), in.data(), 20);
  in.remove_prefix(20);
  saved.states.resize(states);
  for (Sha1::State& state : saved.states) {
    for (uint32_t& word : state) word = static_cast<uint32_t>(get(in, 4));
  }
  return saved;
}

}  // namespace

IndexIdentity IndexIdentity::of(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
          st.st_ctim.tv_sec, st.st_ctim.tv_nsec, static_cast<uint64_t>(st.st_ino),
          static_cast<uint64_t>(st.st_dev)};
}

StatedHash::StatedHash() : states_{hash_.state()} {}

StatedHash::StatedHash(std::vector<Sha1::State> states, size_t count)
    : hash_(Sha1::resumed(states.at(count - 1), (count - 1) * kStateEvery)),
      states_(std::move(states)) {
  states_.resize(count);
}

void StatedHash::update(std::string_view data) {
  while (!data.empty()) {
    uint64_t next = states_.size() * kStateEvery;
    size_t take = static_cast<size_t>(std::min<uint64_t>(data.size(), next - bytes_hashed()));
    hash_.update(data.substr(0, take));
    data.remove_prefix(take);
    if (bytes_hashed() == next) states_.push_back(hash_.state());
  }
}

Sha1Digest StatedHash::digest() const {
  Sha1 copy = hash_;
  return copy.finish();
}

std::optional<StatedHash> hashed_before(std::string_view index, const IndexIdentity& identity,
                                        const std::optional<IndexChecksums>& saved,
                                        size_t first) {
  std::string_view bytes = index.substr(0, index.size() - 20);
  std::string_view checksum = index.substr(bytes.size());
  auto same = [&](const Sha1Digest& digest) {
    return std::memcmp(digest.data(), checksum.data(), digest.size()) == 0;
  };
  size_t resume = std::min(first, bytes.size()) / kStateEvery;
  if (saved && saved->identity == identity && same(saved->checksum)) {
    if (resume == 0) {  // nothing saved to rely on: the start is every hash's start
      StatedHash hash;
      hash.update(bytes.substr(0, first));
      return hash;
    }
    StatedHash hash(saved->states, resume + 1);
    hash.update(bytes.substr(resume * kStateEvery, first - resume * kStateEvery));
    StatedHash rest = hash;
    rest.update(bytes.substr(first));
    if (same(rest.digest())) return hash;
  }
  StatedHash whole;
  whole.update(bytes);
  if (!same(whole.digest())) return std::nullopt;
  StatedHash hash(whole.states(), resume + 1);
  hash.update(bytes.substr(resume * kStateEvery, first - resume * kStateEvery));
  return hash;
}

std::string checksums_path(const std::string& index_path) {
  size_t slash = index_path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : index_path.substr(0, slash);
  return folder + "/quor-index-checksums";
}

std::optional<IndexChecksums> read_index_checksums(const std::string& path,
                                                   uint64_t index_size) {
  if (index_size < 32) return std::nullopt;
  size_t states = state_count(index_size);
  std::string data(file_size(states) + 1, '\0');  // one more: a longer file shows
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t got = ::read(fd, data.data() + done, data.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // an unreadable file reads short: its size refuses it
    done += static_cast<size_t>(got);
  }
  ::close(fd);
  data.resize(done);
  std::optional<IndexChecksums> saved = decoded(data, states);
  if (!saved || saved->identity.size != index_size) return std::nullopt;
  return saved;
}

void save_index_checksums(const std::string& path, const IndexChecksums& saved) {
  std::string data = encoded(saved);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return;
  ssize_t put = 0;
  do put = ::pwrite(fd, data.data(), data.size(), 0);
  while (put < 0 && errno == EINTR);
  struct stat st {};
  bool whole = put == static_cast<ssize_t>(data.size()) && ::fstat(fd, &st) == 0 &&
               (st.st_size == put || ::ftruncate(fd, put) == 0);
  if (::close(fd) != 0 || !whole) ::unlink(path.c_str());
}

}  // namespace quor::history
