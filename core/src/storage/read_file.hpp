// Whole-file reads on the local file system for the readers that probe
// many days of the ledger at once (the folder opened once, one open per file,
// one buffer reused). Internal to core/src.
#pragma once

#include <filesystem>
#include <string>

#include "quor/utils/error.hpp"

namespace quor {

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
  Result<bool> read_if_present(const std::string& name, std::string& into);

 private:
  std::filesystem::path folder_;
  int fd_ = -1;
};

}  // namespace quor
