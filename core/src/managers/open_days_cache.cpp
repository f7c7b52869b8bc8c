#include "managers/open_days_cache.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quor/storage/file_system_storage.hpp"

namespace quor {
namespace fs = std::filesystem;
namespace {

// The version is part of the magic: a file of another layout is no cache.
constexpr std::string_view kMagic = "QODAYS01";
constexpr size_t kEntryBytes = 4 + 5 * 8 + 1;
// Room for some three hundred days and a path, past the window of ninety
// the commands check: a larger file is not one of ours, and a larger cache
// is not written.
constexpr size_t kMaxFileBytes = 16 * 1024;

// File times come from a coarse clock (a tick of a few milliseconds), so a
// rewrite of a file within the tick of its stat, to the same size, leaves
// every stat field as it was. An entry is therefore stored only for a file
// whose last change (ctime) is well before the check: any later change of
// the file, content or rename, sets its ctime to the time of that change,
// after the stored one, and no user tool can set ctime back (`touch -d` and
// utime set mtime only). Two seconds cover the tick and the gap between the
// kernel's file clock and the clock read here.
constexpr std::int64_t kSettledNs = 2'000'000'000;

// FNV-1a, 64 bits: a changed byte always changes it, which is what a check
// against a torn or damaged file needs (the file guards no secret).
std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

template <class T>
void put(std::string& out, T value) {
  char raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  out.append(raw, sizeof(T));
}

// Reads a T at `at` and moves past it; false past the end.
template <class T>
bool take(std::string_view bytes, size_t& at, T& value) {
  if (bytes.size() - at < sizeof(T)) return false;
  std::memcpy(&value, bytes.data() + at, sizeof(T));
  at += sizeof(T);
  return true;
}

std::int64_t nanos(const struct timespec& ts) {
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::int32_t day_number(CivilDate date) {
  return static_cast<std::int32_t>(date.days().time_since_epoch().count());
}

// The whole content of the file, or nullopt. O_NONBLOCK keeps a FIFO put in
// its place from stopping the command; one read, as the file is small.
std::optional<std::string> read_small_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string bytes(kMaxFileBytes, '\0');
  ssize_t n;
  do {
    n = ::read(fd, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0 || static_cast<size_t>(n) >= bytes.size()) return std::nullopt;
  bytes.resize(static_cast<size_t>(n));
  return bytes;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// An owner-only temporary beside the cache file, made anew; the cache
// folder (and the cache root above it) are created owner-only when missing.
int open_temporary(const fs::path& folder, const fs::path& tmp) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0 || attempt == 2) return fd;
    if (errno == EEXIST) {
      ::unlink(tmp.c_str());  // left by a process of the same id that stopped
    } else if (errno == ENOENT) {
      ::mkdir(folder.parent_path().c_str(), 0700);
      ::mkdir(folder.c_str(), 0700);
    } else {
      return -1;
    }
  }
  return -1;
}

}  // namespace

DayFileStat DayFileStat::of(const struct stat& st) {
  return DayFileStat{.dev = static_cast<std::uint64_t>(st.st_dev),
                     .ino = static_cast<std::uint64_t>(st.st_ino),
                     .size = static_cast<std::int64_t>(st.st_size),
                     .mtime_ns = nanos(st.st_mtim),
                     .ctime_ns = nanos(st.st_ctim)};
}

std::optional<fs::path> OpenDaysCache::default_folder() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  // A relative value is to be ignored: it would name a folder under
  // whatever directory the command runs in.
  if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg) / "quor";
  auto home = FileSystemStorage::home_dir();
  if (!home) return std::nullopt;
  return *home / ".cache" / "quor";
}

OpenDaysCache::OpenDaysCache(fs::path folder, std::string logs_folder)
    : folder_(std::move(folder)), logs_folder_(std::move(logs_folder)) {
  char name[40];
  std::snprintf(name, sizeof name, "open-days-%016llx.bin",
                static_cast<unsigned long long>(fnv1a(logs_folder_)));
  file_ = folder_ / name;
  auto bytes = read_small_file(file_);
  if (!bytes || !decode(*bytes)) read_.clear();
}

std::optional<bool> OpenDaysCache::lookup(CivilDate date, const DayFileStat& stat) const {
  std::int32_t day = day_number(date);
  auto it = std::lower_bound(read_.begin(), read_.end(), day,
                             [](const Entry& e, std::int32_t d) { return e.day < d; });
  if (it == read_.end() || it->day != day || it->stat != stat) return std::nullopt;
  return it->may_hold_open;
}

void OpenDaysCache::keep(CivilDate date, const DayFileStat& stat, bool may_hold_open,
                         std::int64_t now_ns) {
  if (stat.ctime_ns > now_ns - kSettledNs) return;
  kept_.push_back(Entry{.day = day_number(date), .stat = stat, .may_hold_open = may_hold_open});
}

void OpenDaysCache::save() const {
  std::vector<Entry> sorted = kept_;
  std::sort(sorted.begin(), sorted.end(),
            [](const Entry& a, const Entry& b) { return a.day < b.day; });
  if (sorted == read_) return;
  std::string bytes = encode(sorted);
  if (bytes.size() >= kMaxFileBytes) return;
  fs::path tmp = folder_ / ("." + file_.filename().native() + "." + std::to_string(::getpid()));
  int fd = open_temporary(folder_, tmp);
  if (fd < 0) return;
  bool written = write_all(fd, bytes);
  written = ::close(fd) == 0 && written;
  // Several commands at once: each renames a whole file, the last one stays.
  if (!written || ::rename(tmp.c_str(), file_.c_str()) != 0) ::unlink(tmp.c_str());
}

std::string OpenDaysCache::encode(const std::vector<Entry>& sorted) const {
  std::string out(kMagic);
  put(out, static_cast<std::uint32_t>(logs_folder_.size()));
  out += logs_folder_;
  put(out, static_cast<std::uint32_t>(sorted.size()));
  for (const Entry& e : sorted) {
    put(out, e.day);
    put(out, e.stat.dev);
    put(out, e.stat.ino);
    put(out, e.stat.size);
    put(out, e.stat.mtime_ns);
    put(out, e.stat.ctime_ns);
    put(out, static_cast<std::uint8_t>(e.may_hold_open));
  }
  put(out, fnv1a(out));
  return out;
}

bool OpenDaysCache::decode(std::string_view bytes) {
  std::uint64_t sum = 0;
  if (bytes.size() < kMagic.size() + sizeof sum || !bytes.starts_with(kMagic)) return false;
  size_t body = bytes.size() - sizeof sum;
  std::memcpy(&sum, bytes.data() + body, sizeof sum);
  if (fnv1a(bytes.substr(0, body)) != sum) return false;
  bytes = bytes.substr(0, body);
  size_t at = kMagic.size();
  std::uint32_t path_size = 0;
  std::uint32_t count = 0;
  if (!take(bytes, at, path_size) || bytes.size() - at < path_size) return false;
  // Another ledger's file under the same hash, or a ledger moved since.
  if (bytes.substr(at, path_size) != logs_folder_) return false;
  at += path_size;
  if (!take(bytes, at, count) || (bytes.size() - at) != size_t{count} * kEntryBytes) return false;
  read_.resize(count);
  for (Entry& e : read_) {
    std::uint8_t open = 0;
    take(bytes, at, e.day);
    take(bytes, at, e.stat.dev);
    take(bytes, at, e.stat.ino);
    take(bytes, at, e.stat.size);
    take(bytes, at, e.stat.mtime_ns);
    take(bytes, at, e.stat.ctime_ns);
    take(bytes, at, open);
    if (open > 1) return false;
    e.may_hold_open = open == 1;
  }
  return std::is_sorted(read_.begin(), read_.end(),
                        [](const Entry& a, const Entry& b) { return a.day < b.day; });
}

}  // namespace quor
