#include "quor/front/ledger_home.hpp"

#include "quor/storage/file_system_storage.hpp"

namespace quor::front {

Result<std::filesystem::path> ledger_dir(const std::optional<std::string>& option) {
  // An empty option names no ledger, as click reads an empty value.
  if (option && !option->empty()) return std::filesystem::path(*option);
  return FileSystemStorage::get_quor_dir();
}

}  // namespace quor::front
