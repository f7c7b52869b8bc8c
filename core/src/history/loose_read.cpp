// Plain reads of git's files (history/loose_read.hpp): a stored zlib stream
// is blocks of "final bit, type 00, length, its complement, bytes" between a
// two-byte header and an Adler-32 of the whole.
#include "history/loose_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "history/pieces.hpp"
#include "history/stored_object.hpp"

namespace quor::history {
namespace {

uint16_t little16(std::string_view at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(at[0]) |
                               (static_cast<unsigned char>(at[1]) << 8));
}

// Inflates `data` in place when its stream is all stored blocks: each
// block's bytes move down over the framing before them (a tree of ten
// years is 157 kB, read at every change), and false where any block is
// compressed or the stream is damaged.
bool stored_inflate(std::string& data) {
  std::string_view stream = data;
  if (stream.size() < 2) return false;
  auto cmf = static_cast<unsigned char>(stream[0]);
  auto flg = static_cast<unsigned char>(stream[1]);
  if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (flg & 0x20) != 0 || (cmf * 256 + flg) % 31 != 0) {
    return false;
  }
  size_t read = 2;
  size_t written = 0;
  bool last = false;
  while (!last) {
    if (stream.size() - read < 5) return false;
    auto header = static_cast<unsigned char>(stream[read]);
    if ((header & 0x06) != 0) return false;  // a compressed block
    last = (header & 1) != 0;
    uint16_t length = little16(stream.substr(read + 1));
    if (static_cast<uint16_t>(~little16(stream.substr(read + 3))) != length) return false;
    read += 5;
    if (stream.size() - read < length) return false;
    std::memmove(data.data() + written, data.data() + read, length);
    written += length;
    read += length;
  }
  if (stream.size() - read != 4) return false;
  uint32_t sum = 0;
  for (char c : stream.substr(read)) sum = (sum << 8) | static_cast<unsigned char>(c);
  data.resize(written);
  return sum == adler32(data);
}

}  // namespace

std::optional<std::string> read_whole_file(const std::string& path) {
  // Not blocking: a fifo put in a ref's place is refused, not waited on.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string data;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int why = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = why;
    return std::nullopt;
  }
  size_t have = 0;
  // Not zero-filled first: every byte is read over.
  data.resize_and_overwrite(static_cast<size_t>(st.st_size), [&](char* at, size_t size) {
    map_in(at, size);
    while (have < size) {
      ssize_t got = ::read(fd, at + have, size - have);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      have += static_cast<size_t>(got);
    }
    return have;
  });
  int why = errno;
  ::close(fd);
  if (have != static_cast<size_t>(st.st_size)) {
    errno = why != 0 ? why : EIO;
    return std::nullopt;
  }
  return data;
}

std::optional<std::string> read_stored_object(const std::string& objects_dir,
                                              std::string_view hex_id, std::string_view type) {
  if (hex_id.size() != 40) return std::nullopt;
  std::string path = objects_dir + "/" + std::string(hex_id.substr(0, 2)) + "/" +
                     std::string(hex_id.substr(2));
  std::optional<std::string> object = read_whole_file(path);
  if (!object || !stored_inflate(*object)) return std::nullopt;
  size_t nul = object->find('\0');
  std::string header = std::string(type) + " ";
  if (nul == std::string::npos || !object->starts_with(header)) return std::nullopt;
  std::string_view size = std::string_view(*object).substr(header.size(), nul - header.size());
  if (size.empty() || size.size() > 12 || (size.size() > 1 && size[0] == '0')) return std::nullopt;
  size_t body = 0;
  for (char c : size) {
    if (c < '0' || c > '9') return std::nullopt;
    body = body * 10 + static_cast<size_t>(c - '0');
  }
  if (body != object->size() - nul - 1) return std::nullopt;
  object->erase(0, nul + 1);
  return object;
}

}  // namespace quor::history
