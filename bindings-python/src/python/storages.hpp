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

}  // namespace quor::py
