// Whole-file reads on the local file system for the readers that probe
// many days of the ledger at once (the folder opened once, one open per file,
// one buffer reused). Internal to core/src.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "quor/utils/error.hpp"

namespace quor {

// Reads the open file `fd` to its end into `into`, reusing its capacity.
// `regular_size` is the size a stat gave for a regular file: the buffer is
// made one byte larger, and a read that fills less than asked is the end
// (a regular file reads short only at its end), which saves the read that
// would return 0. A file that grew since the stat is read on to its end.
Status read_to_end(int fd, std::string& into, std::optional<size_t> regular_size = std::nullopt);

// Reads files of one folder by name, the folder opened once, so that each
// read does not walk the folder's whole path again (ninety days of logs at
// every start and stop). Where the folder cannot be opened, each read takes
// the whole path, with its own errors.
class FolderReader {
 public:
  explicit FolderReader(std::filesystem::path folder);
  ~FolderReader();
  FolderReader(const FolderReader&) = delete;
  FolderReader& operator=(const FolderReader&) = delete;

  // Reads the file `name` in the folder into `into` (its content replaced,
  // its capacity kept): false, with `into` emptied, when there is no file
  // there (ENOENT, or a file where a folder should be). Errors carry the
  // file's path.
  // `regular_size`, when a stat just found a regular file of that size,
  // lets the read stop at its end without a further read.
  Result<bool> read_if_present(const std::string& name, std::string& into,
                               std::optional<size_t> regular_size = std::nullopt);

  // The stat of the file `name` (a symbolic link followed, as an open
  // follows it): nullopt when there is no file there.
  Result<std::optional<struct stat>> stat_if_present(const std::string& name) const;

  // The folder's canonical path (symbolic links resolved), or nullopt when
  // the folder could not be opened.
  std::optional<std::string> canonical_path() const;

 private:
  // Whether `name` is taken relative to the open folder.
  bool by_name(const std::string& name) const;

  std::filesystem::path folder_;
  int fd_ = -1;
};

}  // namespace quor
