// Reading git's files without libgit2 where they have the plain shape this
// code and git write: a small file whole, and a loose object whose zlib
// stream is all stored blocks (the trees and commits a change writes,
// stored_object.hpp). Anything else (a deflated or packed object, a damaged
// stream) is left to libgit2. Internal to core/src/history.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quor::history {

// The bytes of the file at `path`; none when it cannot be opened or read
// (`errno` says why).
std::optional<std::string> read_whole_file(const std::string& path);

// The body of the loose object `hex_id` of type `type` in `objects_dir`,
// when it is stored uncompressed and its checksum, type and size hold; none
// otherwise.
std::optional<std::string> read_stored_object(const std::string& objects_dir,
                                              std::string_view hex_id, std::string_view type);

}  // namespace quor::history
