// The file a whole-file write replaces: the path resolved through symbolic
// links (a link is written through and kept), never out of the ledger when
// one is given, its folders made, and the mode the new file gets. Internal
// to core/src/storage.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "quor/utils/error.hpp"

namespace quor {

struct WriteTarget {
  std::filesystem::path path;
  mode_t mode;
};

// Refuses, before any folder is made, a write whose links lead out of
// `ledger` ("<path> leads to <where>, outside the ledger"); a path that does
// not resolve yet is checked once its folders are made.
Result<WriteTarget> prepare_target(const std::filesystem::path& path,
                                   std::optional<unsigned> new_file_mode,
                                   const std::filesystem::path& ledger);

// The context every failed write of `path` gets.
Error write_error(const std::filesystem::path& path, Error e);

}  // namespace quor
