// The remembered answer of the forgotten-session check for each day file
// that has not changed, so that an unchanged day costs one stat instead of
// an open, reads and a scan of its text (the check looks at some ninety days
// at every start and stop).
//
// It lives in the user's cache folder, one file per ledger named by a hash
// of the logs folder's canonical path, never inside the ledger (the ledger
// is edited by hand and its history would record the file). It is a cache
// only: a file that is missing, unreadable, damaged, of another version or
// of another ledger reads as empty, and a write that fails is dropped; the
// check then reads the days as it did without it. Internal to core/src.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quor/utils/civil_date.hpp"

namespace quor {

// What a stat says of a day file; an entry is trusted only when all of it
// is the same.
struct DayFileStat {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;

  static DayFileStat of(const struct stat& st);
  friend bool operator==(const DayFileStat&, const DayFileStat&) = default;
};

class OpenDaysCache {
 public:
  // The folder of quor's cache files: $XDG_CACHE_HOME/quor (an absolute
  // value only), else ~/.cache/quor; nullopt when there is no home.
  static std::optional<std::filesystem::path> default_folder();

  // The cache of the logs folder `logs_folder` (its canonical path) kept in
  // `folder`, read now: empty when there is none that can be used.
  OpenDaysCache(std::filesystem::path folder, std::string logs_folder);

  // The answer stored for `date` ("may hold an open session"), when its
  // entry's stat is `stat` to the last field.
  std::optional<bool> lookup(CivilDate date, const DayFileStat& stat) const;

  // Keeps the answer for `date` for the next check, unless the file changed
  // so lately (`now_ns`, wall clock) that a change could go unseen.
  void keep(CivilDate date, const DayFileStat& stat, bool may_hold_open, std::int64_t now_ns);

  // Writes what was kept, when it differs from what was read: atomically,
  // owner-only, errors dropped.
  void save() const;

  // The cache file's path.
  const std::filesystem::path& file() const { return file_; }

 private:
  struct Entry {
    std::int32_t day = 0;  // days since 1970-01-01
    DayFileStat stat;
    bool may_hold_open = false;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  std::string encode(const std::vector<Entry>& sorted) const;
  bool decode(std::string_view bytes);

  std::filesystem::path folder_;
  std::filesystem::path file_;
  std::string logs_folder_;
  std::vector<Entry> read_;  // as the file had them, by day
  std::vector<Entry> kept_;  // this check's, in the order kept
};

}  // namespace quor
