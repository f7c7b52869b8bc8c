// PyStorage: any Python object with the storage methods, used as a core
// Storage. Calls happen on the thread driving the operation, with the GIL.
#pragma once

#include "python/frame.hpp"
#include "quor/storage/storage.hpp"

namespace quor::py {

// Whether the core reads `storage` without running Python code (it is not a
// Python storage object): then long reads may release the interpreter lock.
bool read_without_python(const Storage& storage);

class PyStorage final : public Storage {
 public:
  explicit PyStorage(pyb::object object) : object_(std::move(object)) {}
  ~PyStorage() override;

  // base_dir and exists cannot fail in the interface: their failures raise
  // the internal-failure exception through the calling operation.
  Path base_dir() const override;
  Result<std::string> read_bytes(const Path& path) override;
  Result<std::string> read_string(const Path& path) override;
  Status write_bytes(const Path& path, std::string_view data) override;
  Status write_string(const Path& path, std::string_view text) override;
  Status delete_file(const Path& path) override;
  bool exists(const Path& path) override;
  Status create_dir_all(const Path& path) override;
  Result<std::vector<Path>> list_files(const Path& dir, std::string_view pattern) override;

 private:
  pyb::object object_;
};

}  // namespace quor::py
