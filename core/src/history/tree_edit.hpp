// Git trees as the bytes they are stored as ("<mode> <name>\0<id>" per entry,
// in git's order), read and edited without building libgit2's tree objects:
// the logs folder holds a day per entry, some 3,650 at ten years, and a
// change edits one of them. Splicing one entry into the bytes is a copy;
// libgit2's tree builder parsed, sorted and re-serialised them all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quor::history {

constexpr size_t kRawIdSize = 20;
constexpr uint32_t kTreeMode = 040000;

struct TreeEntry {
  uint32_t mode;
  std::string_view id;  // kRawIdSize bytes
};

// The entry `name` of `tree`; none when absent or when `tree` does not read.
std::optional<TreeEntry> find_tree_entry(std::string_view tree, std::string_view name);

// `tree` with `name` set to `mode` and the raw `id`, or removed when `id` is
// none; none when `tree` does not read.
std::optional<std::string> edited_tree(std::string_view tree, std::string_view name,
                                       uint32_t mode, std::optional<std::string_view> id);

}  // namespace quor::history
