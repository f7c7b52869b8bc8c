// Hash states kept and saved (history/saved_states.hpp).
#include "history/saved_states.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quor::history {

// A fresh hash keeps its starting state as states_[0], which is why state_count(0) is one.
StatedHash::StatedHash() : states_{hash_.state()} {}

// Needs count from 1 to states.size(), or at() throws. The hash resumes at byte (count - 1) *
// kStateEvery (count 3 resumes at 16384), and any states past count are dropped because hashing
// now continues from there.
StatedHash::StatedHash(std::vector<Sha1::State> states, size_t count)
    : hash_(Sha1::resumed(states.at(count - 1), (count - 1) * kStateEvery)),
      states_(std::move(states)) {
  states_.resize(count);
}

void StatedHash::update(std::string_view data) {
  while (!data.empty()) {
    // Each pass hashes only up to the next multiple of kStateEvery, so a state is kept exactly on
    // each boundary. With one state kept and 10000 bytes given, 8192 are hashed and a second state
    // is pushed, then the last 1808 bytes wait for the next boundary.
    uint64_t next = states_.size() * kStateEvery;
    size_t take = static_cast<size_t>(std::min<uint64_t>(data.size(), next - bytes_hashed()));
    hash_.update(data.substr(0, take));
    data.remove_prefix(take);
    if (bytes_hashed() == next) states_.push_back(hash_.state());
  }
}

Sha1Digest StatedHash::digest() const {
  // finish pads and alters the hash, so a copy is finished and hash_ can still take more bytes.
  Sha1 copy = hash_;
  return copy.finish();
}

void put_number(std::string& out, uint64_t value, int bytes) {
  // Lowest byte first: 0x0102 in two bytes is written as 02 then 01.
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint64_t take_number(std::string_view& in, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    // in must hold at least `bytes` bytes; they are consumed from its front.
    value |= uint64_t{static_cast<unsigned char>(in[static_cast<size_t>(i)])} << (8 * i);
  }
  in.remove_prefix(static_cast<size_t>(bytes));
  return value;
}

void put_states(std::string& out, const std::vector<Sha1::State>& states) {
  for (const Sha1::State& state : states) {
    // Every word of every state goes out as four little-endian bytes, states in order, and
    // take_states reads them back in that same order.
    for (uint32_t word : state) put_number(out, word, 4);
  }
}

std::vector<Sha1::State> take_states(std::string_view& in, size_t count) {
  std::vector<Sha1::State> states(count);
  for (Sha1::State& state : states) {
    for (uint32_t& word : state) word = static_cast<uint32_t>(take_number(in, 4));
  }
  return states;
}

std::optional<std::string> read_saved(const std::string& path, std::string_view magic,
                                      size_t size) {
  std::string data(size + 1, '\0');  // one more: a longer file shows
  // Not blocking: a fifo in the file's place reads as none, not waited on.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  size_t done = 0;
  // Reads until the buffer is full, or read returns zero or an error; only EINTR is retried.
  while (done < data.size()) {
    ssize_t got = ::read(fd, data.data() + done, data.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // an unreadable file reads short: its size refuses it
    done += static_cast<size_t>(got);
  }
  ::close(fd);
  // With a 4-byte magic and 100 bytes of content, size is 124. A longer file reads 125 bytes and
  // is refused; otherwise the body is the first 104 bytes, the last 20 are its checksum, and the
  // 100 after the magic are returned.
  if (done != size || size < magic.size() + 20) return std::nullopt;
  data.resize(done);
  std::string_view body = std::string_view(data).substr(0, size - 20);
  Sha1Digest own = sha1(body);
  if (!body.starts_with(magic) || std::memcmp(own.data(), data.data() + body.size(), 20) != 0) {
    return std::nullopt;
  }
  return data.substr(magic.size(), body.size() - magic.size());
}

void save(const std::string& path, std::string_view magic, std::string_view content) {
  std::string data;
  data.reserve(saved_size(magic, content.size()));
  data.append(magic);
  data.append(content);
  Sha1Digest own = sha1(data);
  data.append(reinterpret_cast<const char*>(own.data()), own.size());
  // There is no O_TRUNC, so old bytes stay until overwritten, and a longer old file is cut down
  // after the write; 0666 is narrowed by the umask.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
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
