/*
 * Resolves a plan's source to the parsed remote definition it names.
 */
#include "managers/plan_remote_file.hpp"

#include "quor/utils/safe_name.hpp"
#include "quor/utils/strings.hpp"

namespace quor {

Result<std::optional<Remote>> find_remote(Storage* storage, std::string_view source) {
  if (!is_safe_file_name(source)) return std::nullopt;
  // Built only after the name check, so the file looked up is a direct child of the remotes
  // directory.
  Storage::Path path = storage->remotes_dir() / format("{}.toml", source);
  if (!storage->exists(path)) return std::nullopt;
  auto text = QUOR_TRY(
      with_context(storage->read_string(path), format("Failed to read remote config: {}", path)));
  return with_context(Remote::from_toml(text), format("Failed to parse remote config: {}", path));
}

}  // namespace quor
