// The index updated in place of libgit2's read-modify-write
// (history/index_file.hpp): mapped under its lock file, the touched entries
// replaced, inserted or dropped among slices of the untouched ones' bytes,
// and written with one writev. Its checksum is checked, and the new one
// taken, from the hash's state saved before the first changed byte
// (history/index_checksums.hpp).
#include "history/index_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "history/index_bytes.hpp"
#include "history/index_checksums.hpp"
#include "history/index_tree_cache.hpp"
#include "history/pieces.hpp"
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
  uint32_t offset;
  uint32_t size;
  uint32_t name_size;
  uint16_t flags;
  unsigned stage() const { return (flags & kStageMask) >> 12; }
  size_t name_at() const { return offset + kEntryFixed + ((flags & kExtended) ? 2 : 0); }
};

// Entries are kept as offsets into the file read, 16 bytes each: at ten
// years the table stays under the size malloc maps afresh and unmaps.
struct ParsedIndex {
  std::string_view data;  // the whole file, checksum included
  std::vector<Entry> entries;
  std::string_view tree_cache;  // the TREE extension's data, if any
  bool has_tree_cache = false;
  std::string_view path(const Entry& entry) const {
    return data.substr(entry.name_at(), entry.name_size);
  }
};

// The entries and extensions of `data` (its checksum is not looked at
// here), or none for a form left to libgit2.
std::optional<ParsedIndex> parse(std::string_view data) {
  if (data.size() < kHeader + kChecksum || data.substr(0, 4) != "DIRC") return std::nullopt;
  if (data.size() > UINT32_MAX) return std::nullopt;
  uint32_t version = be32(data.data() + 4);
  if (version != 2 && version != 3) return std::nullopt;
  size_t end = data.size() - kChecksum;
  ParsedIndex index;
  index.data = data;
  uint32_t count = be32(data.data() + 8);
  if (count > end / kEntryFixed) return std::nullopt;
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
    // The name's length is in the flags, as git reads it (a name of 4095
    // bytes or more has its NUL looked for); an entry whose NUL is not
    // where its length says is left to libgit2.
    size_t name_size = flags & kNameMask;
    if (name_size == kNameMask) {
      const void* nul =
          name_at < end ? std::memchr(data.data() + name_at, '\0', end - name_at) : nullptr;
      if (nul == nullptr) return std::nullopt;
      name_size = static_cast<size_t>(static_cast<const char*>(nul) - data.data()) - name_at;
    } else if (name_at + name_size >= end || data[name_at + name_size] != '\0') {
      return std::nullopt;
    }
    size_t size = (fixed + name_size + 8) & ~size_t{7};
    if (pos + size > end) return std::nullopt;
    index.entries.push_back({static_cast<uint32_t>(pos), static_cast<uint32_t>(size),
                             static_cast<uint32_t>(name_size), flags});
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

size_t position(const ParsedIndex& index, std::string_view path) {
  auto before = [&](const Entry& entry, std::string_view p) { return index.path(entry) < p; };
  return static_cast<size_t>(
      std::lower_bound(index.entries.begin(), index.entries.end(), path, before) -
      index.entries.begin());
}

bool holds(const ParsedIndex& index, std::string_view path) {
  size_t at = position(index, path);
  return at < index.entries.size() && index.path(index.entries[at]) == path;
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
    bool found = at < index.entries.size() && index.path(index.entries[at]) == update.path;
    if (found) {
      const Entry& entry = index.entries[at];
      bool conflicted =
          entry.stage() != 0 ||
          (at + 1 < index.entries.size() && index.path(index.entries[at + 1]) == update.path);
      if (conflicted || (entry.flags & (kAssumeValid | kExtended))) return std::nullopt;
    } else if (update.blob) {
      // A file where a folder is, or below a file: libgit2 settles those.
      std::string folder = update.path + "/";
      if (at < index.entries.size() && index.path(index.entries[at]).starts_with(folder)) {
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

// A new entry's bytes, as git writes them.
std::string entry_bytes(const PathUpdate& update) {
  std::string out;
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
  return out;
}

// Whether the work tree's file still holds what `entry` records, for an
// entry git could not tell clean by its times (written in the same tick as
// the index): as git and libgit2 do, such an entry that no longer matches
// gets a size of 0, so the next status looks at its content.
bool still_matches(const std::string& workdir, const ParsedIndex& index, const Entry& entry) {
  const char* bytes = index.data.data() + entry.offset;
  uint32_t mode = be32(bytes + 24);
  std::string full = workdir + "/" + std::string(index.path(entry));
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
  return std::memcmp(id.data(), bytes + 40, GIT_OID_RAWSZ) == 0;
}

bool racy(const char* bytes, const struct stat& index_stat) {
  if (be32(bytes + 24) == kGitlink) return false;
  auto seconds = static_cast<int32_t>(be32(bytes + 8));
  auto nanos = static_cast<int32_t>(be32(bytes + 12));
  auto index_seconds = static_cast<int32_t>(index_stat.st_mtim.tv_sec);
  if (seconds != index_seconds) return seconds > index_seconds;
  return nanos >= static_cast<int32_t>(index_stat.st_mtim.tv_nsec);
}

void add_untouched(NewIndex& out, const ParsedIndex& index, const Entry& entry,
                   const std::string& workdir, const struct stat& index_stat) {
  const char* bytes = index.data.data() + entry.offset;
  if (!racy(bytes, index_stat) || still_matches(workdir, index, entry)) {
    out.copy(entry.offset, entry.size);
    return;
  }
  std::string smudged(bytes, entry.size);
  std::memset(smudged.data() + 36, 0, 4);
  out.add(std::move(smudged));
}

// The new index's bytes before its checksum, or none to leave the update
// to libgit2.
std::optional<std::unique_ptr<NewIndex>> rewritten(const ParsedIndex& index,
                                                   const std::vector<Planned>& planned,
                                                   const std::string& workdir,
                                                   const struct stat& index_stat) {
  auto out = std::make_unique<NewIndex>(index.data);
  out->copy(0, 8);
  size_t count = index.entries.size();
  for (const Planned& p : planned) count += (p.update->blob ? 1 : 0) - (p.replaces ? 1 : 0);
  std::string count_bytes;
  put32(count_bytes, count);
  out->add(std::move(count_bytes));
  auto next = planned.begin();
  for (size_t i = 0; i <= index.entries.size(); ++i) {
    bool replaced = false;
    for (; next != planned.end() && next->at == i; ++next) {
      if (next->update->blob) out->add(entry_bytes(*next->update));
      replaced = replaced || next->replaces;
    }
    if (i < index.entries.size() && !replaced) {
      add_untouched(*out, index, index.entries[i], workdir, index_stat);
    }
  }
  if (index.has_tree_cache) {
    std::vector<std::string_view> paths;
    for (const Planned& p : planned) paths.push_back(p.update->path);
    std::optional<std::string> cache = invalidated_tree_cache(index.tree_cache, paths);
    if (!cache) return std::nullopt;
    std::string head = "TREE";
    put32(head, cache->size());
    out->add(std::move(head));
    out->add(std::move(*cache));
  }
  return out;
}

// What a successful read and rewrite leaves to write: the pieces point into
// the mapping and the new index's own buffers.
struct Update {
  MappedFile mapped;
  std::unique_ptr<NewIndex> index;
  Sha1Digest checksum{};
  std::vector<Sha1::State> states;
};

// The new index, or none to leave the update to libgit2.
Result<std::unique_ptr<Update>> updated(const std::string& index_path,
                                        const std::string& workdir,
                                        const std::vector<PathUpdate>& updates) {
  int fd = ::open(index_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return nullptr;
    return fail(ErrorCode::io, format("Cannot read {}: {}", index_path, std::strerror(errno)));
  }
  auto update = std::make_unique<Update>();
  struct stat st {};
  bool read = ::fstat(fd, &st) == 0;
  bool small = read && static_cast<size_t>(st.st_size) < kHeader + kChecksum;
  read = read && (small || update->mapped.map(fd, static_cast<size_t>(st.st_size)));
  int why = errno;
  ::close(fd);
  if (!read) {
    return fail(ErrorCode::io, format("Cannot read {}: {}", index_path, std::strerror(why)));
  }
  if (small) return nullptr;
  std::optional<ParsedIndex> index = parse(update->mapped.bytes());
  if (!index) return nullptr;
  std::optional<std::vector<Planned>> planned = plan(*index, updates);
  if (!planned) return nullptr;
  std::optional<std::unique_ptr<NewIndex>> out = rewritten(*index, *planned, workdir, st);
  if (!out) return nullptr;
  update->index = std::move(*out);
  std::optional<StatedHash> hash =
      hashed_before(index->data, IndexIdentity::of(st),
                  read_index_checksums(checksums_path(index_path), index->data.size()),
                  update->index->first_change());
  if (!hash) return nullptr;  // a wrong checksum: libgit2 reports it
  update->index->hash_from(update->index->first_change(), *hash);
  update->checksum = hash->digest();
  update->states = hash->states();
  return update;
}

// Saves the hash states of the index just renamed into place, `kept` a
// descriptor of it (-1 when none could be kept: the saved file goes, and the
// next change checks the index whole). Closes `kept`.
void save_states(const std::string& index_path, int kept, Update& update) {
  struct stat st {};
  bool known = kept >= 0 && ::fstat(kept, &st) == 0;
  if (kept >= 0) ::close(kept);
  std::string saved_path = checksums_path(index_path);
  if (!known) {
    ::unlink(saved_path.c_str());
    return;
  }
  save_index_checksums(saved_path,
                       {IndexIdentity::of(st), update.checksum, std::move(update.states)});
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
  Result<std::unique_ptr<Update>> update = updated(index_path, workdir, updates);
  Status written{};
  if (update && *update) {
    Pieces pieces = (*update)->index->pieces();
    const Sha1Digest& sum = (*update)->checksum;
    pieces.add(std::string_view(reinterpret_cast<const char*>(sum.data()), sum.size()));
    written = write_pieces(lock, pieces, lock_path);
  }
  // Kept open past the rename: the identity saved is that of the file
  // written, whatever another writer puts in its place afterwards.
  bool ready = update && *update && written;
  int kept = ready ? ::dup(lock) : -1;
  bool closed = ::close(lock) == 0;
  if (ready && closed && ::rename(lock_path.c_str(), index_path.c_str()) == 0) {
    save_states(index_path, kept, **update);
    return IndexUpdate::kWritten;
  }
  int why = errno;
  if (kept >= 0) ::close(kept);
  ::unlink(lock_path.c_str());
  if (!update) return fail(update.error());
  if (!*update) return IndexUpdate::kLeftToLibgit2;
  if (!written) return fail(written.error());
  return fail(ErrorCode::io, format("Cannot write {}: {}", index_path, std::strerror(why)));
}

}  // namespace quor::history
