// Uncompressed loose objects (history/stored_object.hpp): the stream's
// framing (zlib header, each stored block's header, the Adler-32 trailer)
// built by hand around slices of the caller's bytes and written with one
// writev to an unnamed file in the store (a named temporary where the file
// system cannot make one), then linked to its name, as git writes a loose
// object. The object's bytes are never copied into a second buffer.
#include "history/stored_object.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "history/cpu_features.hpp"
#include "history/pieces.hpp"
#include "quor/utils/strings.hpp"
#include "storage/temporaries.hpp"

namespace quor::history {
namespace {

#if defined(__x86_64__)
// Adds `count` blocks of 32 bytes at `p` to the sums `a` and `b` (reduced
// before and after by the caller), sixteen bytes an instruction: the bytes'
// sum by SAD, their sum weighted by place by multiply-add, and `a`'s
// growth over the blocks carried in `grown`, as zlib's SIMD forms do it.
__attribute__((target("ssse3"))) void adler_blocks(uint32_t& a, uint32_t& b,
                                                   const unsigned char* p, size_t count) {
  const __m128i first_weights =
      _mm_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17);
  const __m128i second_weights =
      _mm_setr_epi8(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi16(1);
  __m128i grown = _mm_set_epi32(0, 0, 0, static_cast<int>(a * count));
  __m128i sum = zero;
  __m128i weighted = _mm_set_epi32(0, 0, 0, static_cast<int>(b));
  for (; count > 0; --count, p += 32) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    grown = _mm_add_epi32(grown, sum);
    sum = _mm_add_epi32(sum, _mm_add_epi32(_mm_sad_epu8(x, zero), _mm_sad_epu8(y, zero)));
    weighted = _mm_add_epi32(weighted,
                             _mm_madd_epi16(_mm_maddubs_epi16(x, first_weights), ones));
    weighted = _mm_add_epi32(weighted,
                             _mm_madd_epi16(_mm_maddubs_epi16(y, second_weights), ones));
  }
  weighted = _mm_add_epi32(weighted, _mm_slli_epi32(grown, 5));
  uint32_t sums[4];
  uint32_t weights[4];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(sums), sum);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(weights), weighted);
  a += sums[0] + sums[1] + sums[2] + sums[3];
  b = weights[0] + weights[1] + weights[2] + weights[3];
}
#endif

// Adler-32 over pieces fed in turn; byte by byte where the processor has no
// SSSE3.
class Adler32 {
 public:
  void update(std::string_view data) {
    constexpr uint32_t kBase = 65521;
    // zlib's longest run whose sums cannot overflow, in whole 32-byte blocks.
    constexpr size_t kRun = 173 * 32;
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    size_t left = data.size();
    while (left > 0) {
      size_t run = left < kRun ? left : kRun;
      left -= run;
#if defined(__x86_64__)
      if (cpu_has_ssse3()) {
        adler_blocks(a_, b_, p, run / 32);
        p += run / 32 * 32;
        run %= 32;
      }
#endif
      for (; run > 0; --run) {
        a_ += *p++;
        b_ += a_;
      }
      a_ %= kBase;
      b_ %= kBase;
    }
  }
  uint32_t value() const { return (b_ << 16) | a_; }

 private:
  uint32_t a_ = 1;
  uint32_t b_ = 0;
};

constexpr size_t kBlock = 65535;  // a stored block's largest length

// The zlib stream of `head` then `data` (stored blocks, Adler-32 trailer) as
// pieces: the framing bytes live in `frame`, sized here once so that the
// pieces pointing into it stay valid.
Pieces stored_stream(std::string_view head, std::string_view data, std::string& frame) {
  size_t total = head.size() + data.size();
  size_t blocks = total == 0 ? 1 : (total + kBlock - 1) / kBlock;
  frame.assign(2 + 5 * blocks + 4, '\0');
  frame[0] = '\x78';  // deflate, 32 kB window
  frame[1] = '\x01';  // no preset dictionary, fastest level; 0x7801 is a multiple of 31
  Pieces pieces;
  pieces.add(std::string_view(frame).substr(0, 2));
  size_t at = 0;
  for (size_t block = 0; block < blocks; ++block) {
    size_t size = std::min(total - at, kBlock);
    char* header = frame.data() + 2 + 5 * block;
    header[0] = static_cast<char>(block + 1 == blocks ? 1 : 0);  // BFINAL, BTYPE 00: stored
    auto length = static_cast<uint16_t>(size);
    auto complement = static_cast<uint16_t>(~length);
    header[1] = static_cast<char>(length & 0xFF);
    header[2] = static_cast<char>(length >> 8);
    header[3] = static_cast<char>(complement & 0xFF);
    header[4] = static_cast<char>(complement >> 8);
    pieces.add(std::string_view(header, 5));
    // The head is shorter than a block: only the first block holds it.
    size_t from_head = at < head.size() ? std::min(head.size() - at, size) : 0;
    pieces.add(head.substr(std::min(at, head.size()), from_head));
    size_t data_at = at + from_head - head.size();
    pieces.add(data.substr(data_at, size - from_head));
    at += size;
  }
  Adler32 sum;
  sum.update(head);
  sum.update(data);
  char* trailer = frame.data() + frame.size() - 4;
  for (int i = 0; i < 4; ++i) trailer[i] = static_cast<char>((sum.value() >> (24 - 8 * i)) & 0xFF);
  pieces.add(std::string_view(trailer, 4));
  return pieces;
}

// Links `source` to the object's name `path`, making its fan-out folder
// only when the link finds it missing: 0, or the error. A link, not a
// rename: an object another writer stored meanwhile stays.
int link_object(const char* source, int flags, const std::string& folder,
                const std::string& path) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (::linkat(AT_FDCWD, source, AT_FDCWD, path.c_str(), flags) == 0 || errno == EEXIST) {
      return 0;
    }
    if (errno != ENOENT || attempt > 0) break;
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) break;
  }
  return errno;
}

// The object written to an unnamed file in the store and linked straight to
// its name: no temporary name to make and remove, and a write killed midway
// leaves nothing behind. False, nothing stored, where the file system or
// /proc cannot make or name such a file.
Result<bool> store_unnamed(const std::string& objects_dir, const std::string& folder,
                           const std::string& path, const Pieces& stream) {
  int fd = ::open(objects_dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0444);
  if (fd < 0) {
    if (unnamed_unsupported(errno)) return false;
    return fail(file_error("Cannot create an object in", objects_dir));
  }
  Status written = write_pieces(fd, stream, path);
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  int error = written ? link_object(self, AT_SYMLINK_FOLLOW, folder, path) : 0;
  ::close(fd);
  if (!written) return fail(written.error());
  if (error == 0) return true;
  if (unnamed_unsupported(error)) return false;
  errno = error;
  return fail(file_error("Cannot store", path));
}

// The object written to a named temporary in the store, linked to its name.
Status store_named(const std::string& objects_dir, const std::string& folder,
                   const std::string& path, const Pieces& stream) {
  static std::atomic<unsigned> counter{0};
  std::string tmp = format("{}/tmp_obj_quor_{}_{}", objects_dir, ::getpid(), counter++);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
  if (fd < 0) return fail(file_error("Cannot create", tmp));
  Status written = write_pieces(fd, stream, tmp);
  if (::close(fd) != 0 && written) written = fail(file_error("Cannot write", tmp));
  if (int error = written ? link_object(tmp.c_str(), 0, folder, path) : 0; error != 0) {
    errno = error;
    written = fail(file_error("Cannot store", path));
  }
  ::unlink(tmp.c_str());
  return written;
}

}  // namespace

uint32_t adler32(std::string_view data) {
  Adler32 sum;
  sum.update(data);
  return sum.value();
}

Status write_stored_object(const std::string& objects_dir, std::string_view hex_id,
                           std::string_view type, std::string_view data, bool unnamed) {
  std::string folder = objects_dir + "/" + std::string(hex_id.substr(0, 2));
  std::string path = folder + "/" + std::string(hex_id.substr(2));
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return {};
  std::string head = format("{} {}", type, data.size());
  head += '\0';
  std::string frame;
  Pieces stream = stored_stream(head, data, frame);
  if (unnamed) {
    Result<bool> stored = store_unnamed(objects_dir, folder, path, stream);
    if (!stored) return fail(stored.error());
    if (*stored) return {};
  }
  return store_named(objects_dir, folder, path, stream);
}

}  // namespace quor::history
