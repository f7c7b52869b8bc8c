// Files as the ledger's history holds them, read in-process from its
// objects: what a commit has at given paths, and a blob by its id (the
// trust record names the version this machine had). Nothing is written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quor/utils/error.hpp"

namespace quor::history {

// The bytes each of `paths` holds in `commit` (40 hexadecimal digits, or
// "HEAD"); none where the commit has no such file, or HEAD no commit yet.
Result<std::vector<std::optional<std::string>>> files_at(const std::filesystem::path& ledger,
                                                         std::string_view commit,
                                                         const std::vector<std::string>& paths);

// The bytes of the blob `id` (40 hexadecimal digits).
Result<std::string> blob_at(const std::filesystem::path& ledger, std::string_view id);

}  // namespace quor::history
