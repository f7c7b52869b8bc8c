// `Storage` on the local file system, and discovery of the ledger directory
// ($QUOR_DIR, else ~/.quor).
//
// Files are written whole and atomically: a temporary in the target's
// folder is created with the target's permission bits, written, flushed,
// named as a sibling (".<name>.<pid>-<n>.tmp", which no listing pattern or
// watcher extension matches) and renamed over the target, and the directory
// is flushed; a symbolic link is written through to its target while that
// stays inside the ledger (the base path): a write that a link, of the file
// or of a folder on its way, would take out of it is refused and nothing is
// made. A new file is owner-only. A crash leaves either the old or the new
// file. The temporary is unnamed until just before the rename where the
// file system allows (O_TMPFILE), so a killed write leaves nothing, except
// when killed between naming and renaming; elsewhere it is named from the
// start, and the next write of the same target removes a dead writer's. A
// batch (write_files_atomically) and `quor check --fix` remove every
// temporary a writer that no longer runs left. A path holding NUL is
// refused by every operation before any file is touched (exists() reports
// false). Changes lock "<base>/.lock" (flock) across processes. The only
// state beyond the base path is the update lock, so one instance may be used
// from several threads.
#pragma once

#include <optional>
#include <system_error>

#include "quor/storage/storage.hpp"

namespace quor {

class FileSystemStorage final : public Storage {
 public:
  // The ledger directory: $QUOR_DIR verbatim, else the home directory joined
  // with ".quor". Fails with "Could not determine home directory".
  static Result<Path> get_quor_dir();
  // $HOME when set and non-empty, else the user database's entry, if any.
  static std::optional<Path> home_dir();
  // A storage on the discovered ledger, which must exist.
  static Result<std::shared_ptr<FileSystemStorage>> create();
  // A storage on `path`; nothing is checked or created.
  static std::shared_ptr<FileSystemStorage> at_path(Path path);
  // Creates a ledger at `path` (or the discovered directory) and returns a
  // storage on it. Refused when config.toml already exists there.
  static Result<std::shared_ptr<FileSystemStorage>> init_at(std::optional<Path> path);

  explicit FileSystemStorage(Path base) : base_(std::move(base)) {}

  Path base_dir() const override { return base_; }
  Result<std::string> read_bytes(const Path& path) override;
  Result<std::string> read_string(const Path& path) override;
  Status write_bytes(const Path& path, std::string_view data) override;
  Status write_string(const Path& path, std::string_view text) override;
  Status delete_file(const Path& path) override;
  bool exists(const Path& path) override;
  Status create_dir_all(const Path& path) override;
  Result<std::vector<Path>> list_files(const Path& dir, std::string_view pattern) override;
  Result<std::vector<std::string>> list_file_names(const Path& dir,
                                                   std::string_view pattern) override;
  // A new inotify watcher over the ledger's logs and plans (event_stream.hpp).
  bool supports_events() const override;
  // Reads are plain system calls on separate descriptors.
  bool supports_concurrent_reads() const override { return true; }
  std::shared_ptr<EventStream> spawn_event_stream() override;

 protected:
  // An exclusive flock on "<base>/.lock".
  Result<std::unique_ptr<LedgerFileLock>> lock_across_processes() override;

 private:
  Path base_;
};

// The ledger is private: the directories it creates are owner-only, and so
// are new files (an existing file keeps its mode), whatever the umask.
inline constexpr unsigned kPrivateDirectoryMode = 0700;
inline constexpr unsigned kPrivateFileMode = 0600;

// Creates `path` and its missing ancestors, each with kPrivateDirectoryMode;
// an existing directory is left as it is.
std::error_code create_private_directories(const std::filesystem::path& path);

// Writes `data` to `path` atomically (see above), creating missing parent
// directories. Shared with key files, which pass `mode` for new files. With
// `ledger` non-empty, a write that links would take out of it is refused
// ("<path> leads to <where>, outside the ledger").
Status write_file_atomically(const std::filesystem::path& path, std::string_view data,
                             std::optional<unsigned> new_file_mode = std::nullopt,
                             const std::filesystem::path& ledger = {});

// Writes each file as write_file_atomically does, with one flush for them
// all: every temporary sibling is written, the file system is flushed once
// (syncfs), then each is renamed over its target and each directory flushed
// once. Two flushes per file make a batch of thousands of days take minutes
// on a disk. A failure before the renames leaves every target untouched; a
// failing rename leaves the files renamed before it replaced.
Status write_files_atomically(
    const std::vector<std::pair<std::filesystem::path, std::string>>& files,
    const std::filesystem::path& ledger = {});

// Fails with "path contains a NUL byte": the system would cut such a path
// short and act on another file than the one named.
Status refuse_nul(const std::filesystem::path& path);

}  // namespace quor
