// Directories of the ledger are created owner-only, whatever the umask: a
// ledger holds a person's working life.
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "quor/storage/file_system_storage.hpp"

namespace quor {
namespace fs = std::filesystem;

std::error_code create_private_directories(const fs::path& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) == 0) {
    if (path.empty() || S_ISDIR(st.st_mode)) return {};
    return std::make_error_code(std::errc::not_a_directory);
  }
  if (errno != ENOENT) return {errno, std::generic_category()};
  fs::path parent = path.parent_path();
  // "a/b/" has the parent "a/b": step past the empty last component.
  if (path.filename().empty()) return create_private_directories(parent);
  if (parent != path) {
    if (auto ec = create_private_directories(parent)) return ec;
  }
  if (::mkdir(path.c_str(), kPrivateDirectoryMode) != 0) {
    // Another process may have made it in between.
    if (errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return {errno, std::generic_category()};
  }
  // mkdir's mode passes through the umask, which may take more than 077.
  if (::chmod(path.c_str(), kPrivateDirectoryMode) != 0) return {errno, std::generic_category()};
  return {};
}

}  // namespace quor
