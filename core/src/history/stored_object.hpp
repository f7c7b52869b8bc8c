// Loose objects written without compression: a zlib stream of stored blocks
// around git's "<type> <size>\0<bytes>", which every git and libgit2 inflate
// as they inflate any other level. Used for the trees a change rewrites: the
// logs folder's tree holds ten years of days (some 160 kB, two thirds of it
// ids that do not compress), and deflating it, then inflating it again at the
// next change, was most of a change's CPU. The space is won back when git
// packs the loose objects (sync runs git's automatic maintenance).
// Internal to core/src/history.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "quor/utils/error.hpp"

namespace quor::history {

// zlib's checksum of `data`.
uint32_t adler32(std::string_view data);

// Writes the object `hex_id` (40 hexadecimal digits, the caller's hash of
// "<type> <size>\0<data>") into the loose store at `objects_dir`, read-only
// as git leaves it; an object already there is kept. `unnamed` false: by a
// named temporary, as where the file system cannot make an unnamed file.
Status write_stored_object(const std::string& objects_dir, std::string_view hex_id,
                           std::string_view type, std::string_view data, bool unnamed = true);

}  // namespace quor::history
