// The Python class FileSystemStorage over the core file-system storage.
#include "python/registry.hpp"
#include "python/storages.hpp"

namespace quor::py {
namespace {

using Cls = pyb::class_<PyFileSystemStorage>;

// The core storage shared by this wrapper; core_storage_of returns the same pointer, so
// Python-facing calls and core operations act on one object.
Storage& storage_of(pyb::handle self) { return *self.cast<PyFileSystemStorage&>().storage; }

template <class T>
T run(Result<T>&& r) {
  // Every failure of the core storage becomes a RuntimeError carrying the error's text through
  // unwrap.
  return unwrap(std::move(r), PyExc_RuntimeError);
}
void run(Status&& s) { unwrap(std::move(s), PyExc_RuntimeError); }

// Each call makes a new Python object that shares ownership of the given storage.
pyb::object wrap(std::shared_ptr<FileSystemStorage> storage) {
  return pyb::cast(PyFileSystemStorage{std::move(storage)});
}

void def_constructors(Cls& cls) {
  def_staticmethod(cls, "new()\n--\n\nCreate a new FileSystemStorage using QUOR_DIR or ~/.quor",
                   [](pyb::handle, const Args&) { return wrap(run(FileSystemStorage::create())); },
                   kBlocking);
  def_staticmethod(cls,
                   "at_path(path)\n--\n\nA storage on `path`, used verbatim; nothing is "
                   "checked or created.",
                   [](pyb::handle, const Args& a) {
                     // at_path returns no Result, so nothing goes through run; the path is taken
                     // as given and nothing on disk is checked.
                     return wrap(FileSystemStorage::at_path(to_str(a[0], "path")));
                   });
  def_staticmethod(cls,
                   "init_at(path=None)\n--\n\nCreate a new ledger at `path` (default: "
                   "QUOR_DIR or ~/.quor) and return a storage on it.",
                   [](pyb::handle, const Args& a) {
                     std::optional<std::filesystem::path> path;
                     // None leaves path empty, and init_at then picks its own default location.
                     if (auto p = to_opt_str(a[0], "path")) path = *p;
                     return wrap(run(FileSystemStorage::init_at(path)));
                   },
                   kBlocking);
}

void def_file_operations(Cls& cls) {
  def_method(cls, "read_bytes($self, path)\n--\n\nThe file's bytes.",
             [](pyb::handle self, const Args& a) -> pyb::object {
               return pyb::bytes(run(storage_of(self).read_bytes(to_str(a[0], "path"))));
             }, kBlocking);
  def_method(cls, "read_string($self, path)\n--\n\nThe file's text (UTF-8).",
             [](pyb::handle self, const Args& a) -> pyb::object {
               return pyb::str(run(storage_of(self).read_string(to_str(a[0], "path"))));
             }, kBlocking);
  def_method(cls, "write_bytes($self, path, data)\n--\n\nWrite the file whole.",
             [](pyb::handle self, const Args& a) -> pyb::object {
               // The path is read in its own statement, so a bad path is reported before a bad
               // data argument. Within one call expression, the order in which arguments are
               // evaluated would be unspecified.
               std::string path = to_str(a[0], "path");
               run(storage_of(self).write_bytes(path, to_bytes(a[1], "data")));
               return pyb::none();
             }, kBlocking);
  def_method(cls, "write_string($self, path, data)\n--\n\nWrite the file whole as UTF-8.",
             [](pyb::handle self, const Args& a) -> pyb::object {
               std::string path = to_str(a[0], "path");
               run(storage_of(self).write_string(path, to_str(a[1], "data")));
               return pyb::none();
             }, kBlocking);
  def_method(cls, "delete($self, path)\n--\n\nRemove the file; a missing file is an error.",
             [](pyb::handle self, const Args& a) -> pyb::object {
               run(storage_of(self).delete_file(to_str(a[0], "path")));
               return pyb::none();
             }, kBlocking);
  def_method(cls, "create_dir_all($self, path)\n--\n\nCreate the directory and its ancestors.",
             [](pyb::handle self, const Args& a) -> pyb::object {
               run(storage_of(self).create_dir_all(to_str(a[0], "path")));
               return pyb::none();
             }, kBlocking);
}

}  // namespace

// Used by any storage class that can supply a StorageOf. The seven directory and file getters come
// from one table of Storage member pointers; only the base_dir docstring differs per class.
void def_common_storage_methods(pyb::handle cls, StorageOf storage_of, const char* base_dir_doc) {
  struct Derived {
    const char* doc;
    Storage::Path (Storage::*get)() const;
  };
  for (const auto& d : {Derived{base_dir_doc, &Storage::base_dir},
                        Derived{"log_dir($self)\n--\n\n", &Storage::log_dir},
                        Derived{"plan_dir($self)\n--\n\n", &Storage::plan_dir},
                        Derived{"identity_dir($self)\n--\n\n", &Storage::identity_dir},
                        Derived{"timesheet_dir($self)\n--\n\n", &Storage::timesheet_dir},
                        Derived{"remotes_dir($self)\n--\n\n", &Storage::remotes_dir},
                        Derived{"config_file($self)\n--\n\n", &Storage::config_file}}) {
    // The member pointer is copied out, so the lambda captures it by value. d refers into a
    // temporary initializer list that ends with the loop.
    auto get = d.get;
    def_method(cls, d.doc, [get, storage_of](pyb::handle self, const Args&) -> pyb::object {
      return path_to_py((storage_of(self).*get)());
    });
  }
  def_method(cls, "exists($self, path)\n--\n\nWhether the path exists; never raises for a missing path.",
             [storage_of](pyb::handle self, const Args& a) -> pyb::object {
               // exists returns a plain bool and has no error path here, so an unreadable or
               // missing path gives False rather than an exception.
               return pyb::bool_(storage_of(self).exists(to_str(a[0], "path")));
             });
  def_method(cls,
             "list_files($self, dir, pattern)\n--\n\nFull paths under `dir` matching the glob "
             "`pattern`, sorted by name.",
             [storage_of](pyb::handle self, const Args& a) -> pyb::object {
               std::string dir = to_str(a[0], "dir");
               // A failed listing raises RuntimeError; each path is converted with path_to_py, in
               // the order the storage returned them.
               auto paths = unwrap(storage_of(self).list_files(dir, to_str(a[1], "pattern")),
                                   PyExc_RuntimeError);
               pyb::list out;
               for (const auto& p : paths) out.append(path_to_py(p));
               return out;
             }, kBlocking);
}

// Yields the wrapped core storage only for a FileSystemStorage instance, subclasses included, and
// null for every other object, which tells storage_from_py to fall back to PyStorage.
std::shared_ptr<Storage> core_storage_of(pyb::handle object) {
  if (pyb::isinstance<PyFileSystemStorage>(object)) {
    return object.cast<PyFileSystemStorage&>().storage;
  }
  return nullptr;
}

void register_file_system_storage(ModuleBuilder& top) {
  auto cls = make_class<PyFileSystemStorage>(
      "FileSystemStorage", "A ledger on the local file system.", false);
  // The class gets its static constructors first, then the getters shared with other storage
  // classes, the file operations, and the update lock and change journal helpers.
  def_constructors(cls);
  def_common_storage_methods(cls, &storage_of, "base_dir($self)\n--\n\nThe ledger directory.");
  def_file_operations(cls);
  def_update_lock(cls, &storage_of);
  def_change_journal(cls);
  top.add("FileSystemStorage", cls);
}

}  // namespace quor::py
