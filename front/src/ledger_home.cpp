/*
 * Picks the ledger directory from the command option or the default quor directory, and tells
 * whether a ledger keeps history by whether a .git entry exists inside it.
 */
#include "quor/front/ledger_home.hpp"

#include "quor/storage/file_system_storage.hpp"
#include "quor/utils/strings.hpp"

namespace quor::front {

Result<std::filesystem::path> ledger_dir(const std::optional<std::string>& option) {
  // An empty option names no ledger, as click reads an empty value.
  if (option && !option->empty()) return std::filesystem::path(*option);
  return FileSystemStorage::get_quor_dir();
}

Result<bool> has_history(const std::filesystem::path& ledger) {
  std::error_code error;
  std::filesystem::path git = ledger / ".git";
  // The error_code overload does not throw; a missing path gives false without an error.
  bool found = std::filesystem::exists(git, error);
  if (!error) return found;
  // Only an error while checking is a failure, with the ledger path added as context.
  return fail(Error(ErrorCode::io, error.message())
                  .context(format("Cannot tell whether the ledger at {} has history", ledger)));
}

}  // namespace quor::front
