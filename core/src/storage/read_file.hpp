// Whole-file reads on the local file system, shared by FileSystemStorage and
// the readers that probe many days of the ledger at once (one open per
// file, one buffer reused). Internal to core/src.
#pragma once

#include <filesystem>
#include <string>

#include "quor/utils/error.hpp"

namespace quor {

// Reads the file at `path` into `into` (its content replaced, its capacity
// kept): false, with `into` emptied, when there is no file there (ENOENT or
// a file where a folder should be). Errors carry the path's context.
Result<bool> read_file_if_present(const std::filesystem::path& path, std::string& into);

}  // namespace quor
