// The interface to one ledger: every component reads and writes ledger files
// only through a `Storage`, so a ledger may live on disk (FileSystemStorage)
// or be provided by a Python object.
//
// Implementations are shared through std::shared_ptr between the workspace
// and all managers and must be usable from several threads. Every
// read-modify-write of ledger files holds `lock_for_update()` for its span:
// threads sharing one storage object take turns whatever the storage, and
// processes take turns where the storage locks across them
// (`lock_across_processes`; FileSystemStorage does). Paths are full
// paths, normally built with the derived path operations below. Byte contents
// travel as std::string.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "quor/storage/update_lock.hpp"
#include "quor/utils/civil_date.hpp"
#include "quor/utils/error.hpp"

namespace quor {

class EventStream;  // storage/event_stream.hpp

// The ledger's folders, in the order `init` creates them; the derived
// operations below name each.
inline constexpr std::array<std::string_view, 7> kLedgerFolders = {
    "logs", "plans", "timesheets", "remotes", "keys", "plugins", "plugin_state"};

class Storage {
 public:
  using Path = std::filesystem::path;

  virtual ~Storage() = default;

  // ---- required operations ----
  virtual Path base_dir() const = 0;
  virtual Result<std::string> read_bytes(const Path& path) = 0;
  // Fails when the content is not valid UTF-8.
  virtual Result<std::string> read_string(const Path& path) = 0;
  // Creates missing parent directories first.
  virtual Status write_bytes(const Path& path, std::string_view data) = 0;
  virtual Status write_string(const Path& path, std::string_view text) = 0;
  // A missing file is an error.
  virtual Status delete_file(const Path& path) = 0;
  // Never fails: an unreadable path is reported as absent.
  virtual bool exists(const Path& path) = 0;
  // An existing directory is not an error.
  virtual Status create_dir_all(const Path& path) = 0;
  // Full paths under `dir` matching the glob `pattern`; a missing `dir`
  // gives an empty list.
  virtual Result<std::vector<Path>> list_files(const Path& dir, std::string_view pattern) = 0;
  // The names of the entries of `dir` matching `pattern`, one path
  // component (no "/"), in no particular order; a missing `dir` gives an
  // empty list. By default the names of list_files' paths; a storage may
  // answer without a path per entry, or sorting (a ledger's log directory
  // holds a file per day, and its caller sorts the dates they name).
  virtual Result<std::vector<std::string>> list_file_names(const Path& dir,
                                                           std::string_view pattern);

  // ---- derived operations (defaults built from base_dir) ----
  virtual Path log_dir() const { return base_dir() / "logs"; }
  virtual Path plan_dir() const { return base_dir() / "plans"; }
  virtual Path identity_dir() const { return base_dir() / "keys"; }
  virtual Path timesheet_dir() const { return base_dir() / "timesheets"; }
  virtual Path remotes_dir() const { return base_dir() / "remotes"; }
  virtual Path plugin_state_dir() const { return base_dir() / "plugin_state"; }
  virtual Path plugins_dir() const { return base_dir() / "plugins"; }
  virtual Path config_file() const { return base_dir() / "config.toml"; }
  virtual Path log_file_path(CivilDate date) const;
  virtual Path plan_file_path(CivilDate date) const;
  virtual Path timesheet_file_path(std::string_view audience, CivilDate date) const;
  virtual Path timesheet_meta_file_path(std::string_view audience, CivilDate date) const;
  virtual Path remote_file_path(std::string_view remote_id) const;

  // Change events; storages without them keep these defaults.
  virtual bool supports_events() const { return false; }
  // Whether read_string and exists may run on several threads at once.
  virtual bool supports_concurrent_reads() const { return false; }
  virtual std::shared_ptr<EventStream> spawn_event_stream() { return nullptr; }

  // Creates the ledger layout and a default config.toml.
  virtual Status init();

  // Excludes every other change through this storage object, and through
  // other processes where lock_across_processes does, until the guard is
  // destroyed. A thread holding it may take it again (nested changes such as
  // the carry-over inside a start). Waits through wait_for_lock. Fails only
  // when the lock across processes cannot be taken.
  Result<UpdateLock> lock_for_update();

 protected:
  // The lock across processes, taken by the outermost lock_for_update of a
  // thread. The default takes none: a storage implemented elsewhere is that
  // code's to lock.
  virtual Result<std::unique_ptr<LedgerFileLock>> lock_across_processes() {
    return std::unique_ptr<LedgerFileLock>();
  }

 private:
  friend class UpdateLock;
  void release_update();

  std::recursive_timed_mutex update_mutex_;
  int update_depth_ = 0;  // guarded by update_mutex_
  std::unique_ptr<LedgerFileLock> ledger_lock_;
};

}  // namespace quor
