// Uncompressed loose objects (history/stored_object.hpp): the stream built
// by hand, written to a temporary in the store and linked to its name, as
// git writes a loose object.
#include "history/stored_object.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "quor/utils/strings.hpp"

namespace quor::history {
namespace {

Error io_error(std::string_view what, const std::string& path) {
  return Error(ErrorCode::io, format("{} {}: {}", what, path, std::strerror(errno)));
}

Status write_all(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t put = ::write(fd, data.data(), data.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return fail(io_error("Cannot write", path));
    data.remove_prefix(static_cast<size_t>(put));
  }
  return {};
}

}  // namespace

uint32_t adler32(std::string_view data) {
  constexpr uint32_t kBase = 65521;
  constexpr size_t kRun = 5552;  // the longest run whose sums cannot overflow
  uint32_t a = 1;
  uint32_t b = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  size_t left = data.size();
  while (left > 0) {
    size_t run = left < kRun ? left : kRun;
    left -= run;
    while (run-- > 0) {
      a += *p++;
      b += a;
    }
    a %= kBase;
    b %= kBase;
  }
  return (b << 16) | a;
}

std::string stored_zlib(std::string_view data) {
  constexpr size_t kBlock = 65535;
  std::string out;
  out.reserve(data.size() + (data.size() / kBlock + 1) * 5 + 6);
  out += '\x78';  // deflate, 32 kB window
  out += '\x01';  // no preset dictionary, fastest level; 0x7801 is a multiple of 31
  size_t at = 0;
  do {
    size_t size = data.size() - at < kBlock ? data.size() - at : kBlock;
    bool last = at + size == data.size();
    out += static_cast<char>(last ? 1 : 0);  // BFINAL, BTYPE 00: stored
    auto length = static_cast<uint16_t>(size);
    auto complement = static_cast<uint16_t>(~length);
    out += static_cast<char>(length & 0xFF);
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(complement & 0xFF);
    out += static_cast<char>(complement >> 8);
    out.append(data.substr(at, size));
    at += size;
  } while (at < data.size());
  uint32_t sum = adler32(data);
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((sum >> shift) & 0xFF);
  return out;
}

Status write_stored_object(const std::string& objects_dir, std::string_view hex_id,
                           std::string_view type, std::string_view data) {
  static std::atomic<unsigned> counter{0};
  std::string folder = objects_dir + "/" + std::string(hex_id.substr(0, 2));
  std::string path = folder + "/" + std::string(hex_id.substr(2));
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return {};
  std::string object = format("{} {}", type, data.size());
  object += '\0';
  object += data;
  std::string stream = stored_zlib(object);
  std::string tmp = format("{}/tmp_obj_quor_{}_{}", objects_dir, ::getpid(), counter++);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
  if (fd < 0) return fail(io_error("Cannot create", tmp));
  Status written = write_all(fd, stream, tmp);
  if (::close(fd) != 0 && written) written = fail(io_error("Cannot write", tmp));
  if (written && ::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
    written = fail(io_error("Cannot create", folder));
  }
  // A link, not a rename: an object another writer stored meanwhile stays.
  if (written && ::link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
    written = fail(io_error("Cannot store", path));
  }
  ::unlink(tmp.c_str());
  return written;
}

}  // namespace quor::history
