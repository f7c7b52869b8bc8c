// The Python class Storage: a read-only view of a workspace's storage.
#include "python/registry.hpp"
#include "python/storages.hpp"

namespace quor::py {

void register_storage(ModuleBuilder& top) {
  auto cls = make_class<PyStorageView>(
      "Storage", "A read-only view of a workspace's storage, from Workspace.storage().", false);
  def_common_storage_methods(
      cls, [](pyb::handle self) -> Storage& { return *self.cast<PyStorageView&>().storage; },
      "base_dir($self)\n--\n\nGet the base directory (the quor ledger directory)\n\nThis is "
      "either ~/.quor (default) or the directory specified by QUOR_DIR.");
  top.add("Storage", cls);
}

}  // namespace quor::py
