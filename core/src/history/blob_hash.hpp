// A file's id in history: SHA-1 of "blob <size>\0" and its bytes, with
// SHA-1's collision detection as git and libgit2 hash a file (a file's bytes
// may come from elsewhere). Internal to core/src/history.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quor::history {

// The 20-byte id, or none when the bytes hold a known SHA-1 collision attack.
std::optional<std::array<unsigned char, 20>> checked_blob_id(std::string_view data);

}  // namespace quor::history
