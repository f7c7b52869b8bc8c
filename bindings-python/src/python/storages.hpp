// The Python storage classes and the conversion of a Python storage argument
// into a core Storage.
#pragma once

#include <memory>

#include "python/frame.hpp"
#include "quor/storage/file_system_storage.hpp"

namespace quor::py {

// Behind the Python class FileSystemStorage.
struct PyFileSystemStorage {
  std::shared_ptr<FileSystemStorage> storage;
};

// The core storage behind a Python storage argument: a FileSystemStorage
// object directly; nothing for other objects.
std::shared_ptr<Storage> core_storage_of(pyb::handle object);

// Any Python storage argument as a core Storage: a FileSystemStorage object
// is used directly, any other object through the PyStorage adapter (its
// methods are checked only when called).
std::shared_ptr<Storage> storage_from_py(pyb::handle object);

// base_dir, the derived directory paths, exists and list_files, shared by
// the Python classes FileSystemStorage and Storage.
using StorageOf = Storage& (*)(pyb::handle self);
void def_common_storage_methods(pyb::handle cls, StorageOf storage_of, const char* base_dir_doc);

// lock_for_update (a context manager), shared by both storage classes.
void def_update_lock(pyb::handle cls, StorageOf storage_of);
// FileSystemStorage's static start_change_journal and take_change_journal.
void def_change_journal(pyb::handle cls);

// Behind the Python class Storage: a read-only view of a workspace's storage.
struct PyStorageView {
  std::shared_ptr<Storage> storage;
};

}  // namespace quor::py
