// The index updated in place of libgit2's read-modify-write
// (history/index_file.hpp): read once under its lock file, checked against
// its checksum, the touched entries replaced, inserted or dropped among the
// untouched ones' bytes, and written back with one new checksum.
#include "history/index_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "history/index_tree_cache.hpp"
#include "history/sha1.hpp"
#include "quor/utils/strings.hpp"

namespace quor::history {
namespace {

constexpr size_t kHeader = 12;
constexpr size_t kChecksum = 20;
constexpr size_t kEntryFixed = 62;  // stat data, mode, id and flags
constexpr uint16_t kAssumeValid = 0x8000;
constexpr uint16_t kExtended = 0x4000;
constexpr uint16_t kStageMask = 0x3000;
constexpr uint16_t kNameMask = 0x0FFF;
constexpr uint32_t kGitlink = 0160000;

uint32_t be32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) | (uint32_t{u[2]} << 8) | u[3];
}
uint16_t be16(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint16_t>((u[0] << 8) | u[1]);
}
void put32(std::string& out, uint64_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

struct Entry {
  size_t offset;
  size_t size;
  std::string_view path;
  uint16_t flags;
  unsigned stage() const { return (flags & kStageMask) >> 12; }
};

// The checksum's state at every kSnapshot bytes of the index read, so that
// the new index's checksum starts from the last one before its first changed
// byte: a change rewrites an entry near the end of the logs folder's, and
// hashing the unchanged bytes again was a third of the update's time.
constexpr size_t kSnapshot = size_t{64} << 10;

struct ParsedIndex {
  std::vector<Entry> entries;
  std::string_view tree_cache;  // the TREE extension's data, if any
  bool has_tree_cache = false;
  std::vector<Sha1> snapshots;  // [i]: after i * kSnapshot bytes
};

// Hashes the bytes before the checksum, keeping the snapshots; whether the
// checksum matches.
bool checksum_matches(std::string_view data, std::vector<Sha1>& snapshots) {
  size_t end = data.size() - kChecksum;
  Sha1 hash;
  for (size_t at = 0; at < end; at += kSnapshot) {
    snapshots.push_back(hash);
    hash.update(data.substr(at, std::min(kSnapshot, end - at)));
  }
  Sha1Digest sum = hash.finish();
  return std::memcmp(sum.data(), data.data() + end, kChecksum) == 0;
}

// The checksum of `out`, which matches the index read up to its first
// changed byte.
Sha1Digest checksum_of(std::string_view out, std::string_view read, const ParsedIndex& index) {
  std::string_view before = read.substr(0, read.size() - kChecksum);
  size_t same = static_cast<size_t>(
      std::mismatch(out.begin(), out.begin() + std::min(out.size(), before.size()), before.begin())
          .first -
      out.begin());
  size_t snapshot = std::min(same / kSnapshot, index.snapshots.size() - 1);
  Sha1 hash = index.snapshots[snapshot];
  hash.update(out.substr(snapshot * kSnapshot));
  return hash.finish();
}

// The entries and extensions of `data`, or none for a form left to libgit2.
std::optional<ParsedIndex> parse(std::string_view data) {
  if (data.size() < kHeader + kChecksum || data.substr(0, 4) != "DIRC") return std::nullopt;
  uint32_t version = be32(data.data() + 4);
  if (version != 2 && version != 3) return std::nullopt;
  size_t end = data.size() - kChecksum;
  ParsedIndex index;
  if (!checksum_matches(data, index.snapshots)) return std::nullopt;
  uint32_t count = be32(data.data() + 8);
  index.entries.reserve(count);
  size_t pos = kHeader;
  for (uint32_t i = 0; i < count; ++i) {
    if (pos + kEntryFixed > end) return std::nullopt;
    uint16_t flags = be16(data.data() + pos + 60);
    size_t fixed = kEntryFixed;
    if (flags & kExtended) {
      if (version < 3) return std::nullopt;
      fixed += 2;
    }
    size_t name_at = pos + fixed;
    size_t nul = data.find('\0', name_at);
    if (nul == std::string_view::npos || nul >= end) return std::nullopt;
    size_t size = (fixed + (nul - name_at) + 8) & ~size_t{7};
    if (pos + size > end) return std::nullopt;
    index.entries.push_back({pos, size, data.substr(name_at, nul - name_at), flags});
    pos += size;
  }
  while (pos < end) {
    if (pos + 8 > end) return std::nullopt;
    uint32_t length = be32(data.data() + pos + 4);
    if (length > end - pos - 8 || data.substr(pos, 4) != "TREE" || index.has_tree_cache) {
      return std::nullopt;  // a split or sparse index, an untracked cache, resolve-undo...
    }
    index.tree_cache = data.substr(pos + 8, length);
    index.has_tree_cache = true;
    pos += 8 + length;
  }
  return index;
}

bool before(const Entry& entry, std::string_view path) { return entry.path < path; }

size_t position(const ParsedIndex& index, std::string_view path) {
  return static_cast<size_t>(
      std::lower_bound(index.entries.begin(), index.entries.end(), path, before) -
      index.entries.begin());
}

bool holds(const ParsedIndex& index, std::string_view path) {
  size_t at = position(index, path);
  return at < index.entries.size() && index.entries[at].path == path;
}

// Where each update goes: the entry it replaces or drops, else its place.
struct Planned {
  const PathUpdate* update;
  size_t at;
  bool replaces;
};

std::optional<std::vector<Planned>> plan(const ParsedIndex& index,
                                         const std::vector<PathUpdate>& updates) {
  std::vector<Planned> planned;
  for (const PathUpdate& update : updates) {
    size_t at = position(index, update.path);
    bool found = at < index.entries.size() && index.entries[at].path == update.path;
    if (found) {
      const Entry& entry = index.entries[at];
      bool conflicted = entry.stage() != 0 ||
                        (at + 1 < index.entries.size() && index.entries[at + 1].path == update.path);
      if (conflicted || (entry.flags & (kAssumeValid | kExtended))) return std::nullopt;
    } else if (update.blob) {
      // A file where a folder is, or below a file: libgit2 settles those.
      std::string folder = update.path + "/";
      if (at < index.entries.size() && index.entries[at].path.starts_with(folder)) {
        return std::nullopt;
      }
      for (size_t slash = update.path.find('/'); slash != std::string::npos;
           slash = update.path.find('/', slash + 1)) {
        if (holds(index, std::string_view(update.path).substr(0, slash))) return std::nullopt;
      }
    }
    if (!found && !update.blob) continue;
    planned.push_back({&update, at, found});
  }
  std::sort(planned.begin(), planned.end(), [](const Planned& a, const Planned& b) {
    return a.update->path < b.update->path;
  });
  auto same = [](const Planned& a, const Planned& b) { return a.update->path == b.update->path; };
  if (std::adjacent_find(planned.begin(), planned.end(), same) != planned.end()) return std::nullopt;
  return planned;
}

void append_entry(std::string& out, const PathUpdate& update) {
  struct stat st {};
  if (update.disk) st = *update.disk;
  for (uint64_t value :
       {uint64_t(st.st_ctim.tv_sec), uint64_t(st.st_ctim.tv_nsec), uint64_t(st.st_mtim.tv_sec),
        uint64_t(st.st_mtim.tv_nsec), uint64_t(st.st_dev), uint64_t(st.st_ino),
        uint64_t(update.mode), uint64_t(st.st_uid), uint64_t(st.st_gid), uint64_t(st.st_size)}) {
    put32(out, value);
  }
  out.append(reinterpret_cast<const char*>(update.blob->id), GIT_OID_RAWSZ);
  uint16_t flags = static_cast<uint16_t>(std::min<size_t>(update.path.size(), kNameMask));
  out += static_cast<char>(flags >> 8);
  out += static_cast<char>(flags & 0xFF);
  out += update.path;
  size_t size = (kEntryFixed + update.path.size() + 8) & ~size_t{7};
  out.append(size - kEntryFixed - update.path.size(), '\0');
}

// Whether the work tree's file still holds what `entry` records, for an
// entry git could not tell clean by its times (written in the same tick as
// the index): as git and libgit2 do, such an entry that no longer matches
// gets a size of 0, so the next status looks at its content.
bool still_matches(const std::string& workdir, std::string_view data, const Entry& entry) {
  uint32_t mode = be32(data.data() + entry.offset + 24);
  std::string full = workdir + "/" + std::string(entry.path);
  std::string content;
  if ((mode & 0170000) == 0120000) {
    char target[4096];
    ssize_t got = ::readlink(full.c_str(), target, sizeof target);
    if (got < 0) return false;
    content.assign(target, static_cast<size_t>(got));
  } else {
    int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    char chunk[65536];
    ssize_t got = 0;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0) content.append(chunk, size_t(got));
    ::close(fd);
    if (got < 0) return false;
  }
  Sha1 hash;
  hash.update(format("blob {}", content.size()));
  hash.update("\0", 1);
  hash.update(content);
  Sha1Digest id = hash.finish();
  return std::memcmp(id.data(), data.data() + entry.offset + 40, GIT_OID_RAWSZ) == 0;
}

bool racy(std::string_view data, const Entry& entry, const struct stat& index_stat) {
  if (be32(data.data() + entry.offset + 24) == kGitlink) return false;
  auto seconds = static_cast<int32_t>(be32(data.data() + entry.offset + 8));
  auto nanos = static_cast<int32_t>(be32(data.data() + entry.offset + 12));
  auto index_seconds = static_cast<int32_t>(index_stat.st_mtim.tv_sec);
  if (seconds != index_seconds) return seconds > index_seconds;
  return nanos >= static_cast<int32_t>(index_stat.st_mtim.tv_nsec);
}

void append_untouched(std::string& out, std::string_view data, const Entry& entry,
                      const std::string& workdir, const struct stat& index_stat) {
  size_t start = out.size();
  out.append(data.substr(entry.offset, entry.size));
  if (racy(data, entry, index_stat) && !still_matches(workdir, data, entry)) {
    std::memset(out.data() + start + 36, 0, 4);
  }
}

std::optional<std::string> rewritten(std::string_view data, const ParsedIndex& index,
                                     const std::vector<Planned>& planned,
                                     const std::string& workdir, const struct stat& index_stat) {
  std::string out;
  out.reserve(data.size() + planned.size() * 128);
  out.append(data.substr(0, 8));
  size_t count = index.entries.size();
  for (const Planned& p : planned) count += (p.update->blob ? 1 : 0) - (p.replaces ? 1 : 0);
  put32(out, count);
  auto next = planned.begin();
  for (size_t i = 0; i <= index.entries.size(); ++i) {
    bool replaced = false;
    for (; next != planned.end() && next->at == i; ++next) {
      if (next->update->blob) append_entry(out, *next->update);
      replaced = replaced || next->replaces;
    }
    if (i < index.entries.size() && !replaced) {
      append_untouched(out, data, index.entries[i], workdir, index_stat);
    }
  }
  if (index.has_tree_cache) {
    std::vector<std::string_view> paths;
    for (const Planned& p : planned) paths.push_back(p.update->path);
    std::optional<std::string> cache = invalidated_tree_cache(index.tree_cache, paths);
    if (!cache) return std::nullopt;
    out += "TREE";
    put32(out, cache->size());
    out += *cache;
  }
  Sha1Digest sum = checksum_of(out, data, index);
  out.append(reinterpret_cast<const char*>(sum.data()), sum.size());
  return out;
}

Status write_all(int fd, std::string_view data, const std::string& where) {
  while (!data.empty()) {
    ssize_t put = ::write(fd, data.data(), data.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return fail(ErrorCode::io, format("Cannot write {}: {}", where, std::strerror(errno)));
    data.remove_prefix(static_cast<size_t>(put));
  }
  return {};
}

Result<std::string> read_all(int fd, const struct stat& st, const std::string& where) {
  std::string data(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < data.size()) {
    ssize_t got = ::pread(fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return fail(ErrorCode::io, format("Cannot read {}", where));
    done += static_cast<size_t>(got);
  }
  return data;
}

// The new index's bytes, or none to leave the update to libgit2.
Result<std::optional<std::string>> updated(const std::string& index_path,
                                           const std::string& workdir,
                                           const std::vector<PathUpdate>& updates) {
  int fd = ::open(index_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    return fail(ErrorCode::io, format("Cannot read {}: {}", index_path, std::strerror(errno)));
  }
  struct stat st {};
  Result<std::string> data = ::fstat(fd, &st) == 0 ? read_all(fd, st, index_path)
                                                   : fail(ErrorCode::io, "Cannot read the index");
  ::close(fd);
  if (!data) return fail(data.error());
  std::optional<ParsedIndex> index = parse(*data);
  if (!index) return std::nullopt;
  std::optional<std::vector<Planned>> planned = plan(*index, updates);
  if (!planned) return std::nullopt;
  return rewritten(*data, *index, *planned, workdir, st);
}

}  // namespace

Result<IndexUpdate> update_index_file(const std::string& index_path, const std::string& workdir,
                                      const std::vector<PathUpdate>& updates) {
  std::string lock_path = index_path + ".lock";
  int lock = ::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (lock < 0) {
    if (errno == EEXIST) return IndexUpdate::kLocked;
    return fail(ErrorCode::io, format("Cannot lock {}: {}", index_path, std::strerror(errno)));
  }
  Result<std::optional<std::string>> data = updated(index_path, workdir, updates);
  Status written = data && *data ? write_all(lock, **data, lock_path) : Status{};
  bool closed = ::close(lock) == 0;
  if (data && *data && written && closed && ::rename(lock_path.c_str(), index_path.c_str()) == 0) {
    return IndexUpdate::kWritten;
  }
  int why = errno;
  ::unlink(lock_path.c_str());
  if (!data) return fail(data.error());
  if (!*data) return IndexUpdate::kLeftToLibgit2;
  if (!written) return fail(written.error());
  return fail(ErrorCode::io, format("Cannot write {}: {}", index_path, std::strerror(why)));
}

}  // namespace quor::history
