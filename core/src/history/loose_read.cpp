// Plain reads of git's files (history/loose_read.hpp): a stored zlib stream
// is blocks of "final bit, type 00, length, its complement, bytes" between a
// two-byte header and an Adler-32 of the whole.
#include "history/loose_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "history/stored_object.hpp"

namespace quor::history {
namespace {

uint16_t little16(std::string_view at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(at[0]) |
                               (static_cast<unsigned char>(at[1]) << 8));
}

// The inflated stream, when every block is stored; none otherwise.
std::optional<std::string> stored_inflate(std::string_view stream) {
  if (stream.size() < 2) return std::nullopt;
  auto cmf = static_cast<unsigned char>(stream[0]);
  auto flg = static_cast<unsigned char>(stream[1]);
  if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (flg & 0x20) != 0 || (cmf * 256 + flg) % 31 != 0) {
    return std::nullopt;
  }
  stream.remove_prefix(2);
  std::string out;
  bool last = false;
  while (!last) {
    if (stream.size() < 5) return std::nullopt;
    auto header = static_cast<unsigned char>(stream[0]);
    if ((header & 0x06) != 0) return std::nullopt;  // a compressed block
    last = (header & 1) != 0;
    uint16_t length = little16(stream.substr(1));
    if (static_cast<uint16_t>(~little16(stream.substr(3))) != length) return std::nullopt;
    stream.remove_prefix(5);
    if (stream.size() < length) return std::nullopt;
    out.append(stream.substr(0, length));
    stream.remove_prefix(length);
  }
  if (stream.size() != 4) return std::nullopt;
  uint32_t sum = 0;
  for (char c : stream) sum = (sum << 8) | static_cast<unsigned char>(c);
  if (sum != adler32(out)) return std::nullopt;
  return out;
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
  data.resize(static_cast<size_t>(st.st_size));
  size_t have = 0;
  while (have < data.size()) {
    ssize_t got = ::read(fd, data.data() + have, data.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += static_cast<size_t>(got);
  }
  int why = errno;
  ::close(fd);
  if (have != data.size()) {
    errno = have < data.size() ? (why != 0 ? why : EIO) : EIO;
    return std::nullopt;
  }
  return data;
}

std::optional<std::string> read_stored_object(const std::string& objects_dir,
                                              std::string_view hex_id, std::string_view type) {
  if (hex_id.size() != 40) return std::nullopt;
  std::string path = objects_dir + "/" + std::string(hex_id.substr(0, 2)) + "/" +
                     std::string(hex_id.substr(2));
  std::optional<std::string> file = read_whole_file(path);
  if (!file) return std::nullopt;
  std::optional<std::string> object = stored_inflate(*file);
  if (!object) return std::nullopt;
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
