// The Python class Storage: a read-only view of a workspace's storage.
#include "python/registry.hpp"
#include "python/storages.hpp"

namespace quor::py {

void register_storage(ModuleBuilder& top) {
  auto cls = make_class<PyStorageView>(
      "Storage", "A read-only view of a workspace's storage, from Workspace.storage().", false);
  // Reaches the Storage through the view's storage pointer; the common storage methods and
  // lock_for_update both call it to find the storage behind self.
  StorageOf storage_of = [](pyb::handle self) -> Storage& {
    return *self.cast<PyStorageView&>().storage;
  };
  def_common_storage_methods(
      cls, storage_of,
      "base_dir($self)\n--\n\nGet the base directory (the quor ledger directory)\n\nThis is "
      "either ~/.quor (default) or the directory specified by QUOR_DIR.");
  // Gives the class lock_for_update, built on the same storage_of.
  def_update_lock(cls, storage_of);
  top.add("Storage", cls);
}

}  // namespace quor::py
