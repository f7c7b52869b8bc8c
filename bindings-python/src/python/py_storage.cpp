/*
 * Lets any Python object that has the storage methods serve as a core Storage. Each override first
 * turns its path into a str with path_arg, then calls the Python method of the same name under the
 * GIL through call_on (or call, for base_dir). It then checks the Python type of the result and
 * converts it back. Failures come back as Result errors, except in base_dir and exists: their
 * interface cannot fail, so they raise through or_internal. storage_from_py wraps an object in
 * PyStorage only when it does not already hold a native storage.
 */
#include "python/py_storage.hpp"

#include <algorithm>

#include "python/storages.hpp"
#include "quor/utils/strings.hpp"

namespace quor::py {
namespace {

// The cause a storage object's exception names: a missing file is told
// apart from other failures of the system.
ErrorCode code_of(pyb::error_already_set& e) {
  // FileNotFoundError is a subclass of OSError, so it must be tested first; in the other order a
  // missing file would be reported as io.
  if (e.matches(PyExc_FileNotFoundError)) return ErrorCode::not_found;
  return e.matches(PyExc_OSError) ? ErrorCode::io : ErrorCode::unspecified;
}

// Calls obj.<method>(args...); a raised exception becomes "Failed to call
// <method>" over the exception's text (see python_error_text for what passes
// through instead).
template <class... A>
Result<pyb::object> call(const pyb::object& object, const char* method, A&&... args) {
  // The GIL is taken here, so core code may call the storage from a section that had released it.
  pyb::gil_scoped_acquire gil;
  try {
    return object.attr(method)(std::forward<A>(args)...);
  } catch (pyb::error_already_set& e) {
    return fail(python_error(e, {}, code_of(e)).context(format("Failed to call {}", method)));
  }
}

// As call(), for a method whose first argument is a path: the path is named
// beneath "Failed to call <method>", as the file-system storage names it.
template <class... A>
Result<pyb::object> call_on(const pyb::object& object, const char* method, const pyb::str& path,
                            A&&... args) {
  pyb::gil_scoped_acquire gil;
  try {
    return object.attr(method)(path, std::forward<A>(args)...);
  } catch (pyb::error_already_set& e) {
    // The path context goes on before the method context, so "Failed to call <method>" ends up
    // outermost and the path sits beneath it.
    Error error = python_error(e, {}, code_of(e));
    error.context(format("Path: {}", path.cast<std::string>()));
    return fail(std::move(error).context(format("Failed to call {}", method)));
  }
}

Result<pyb::str> path_arg(const std::filesystem::path& path, const char* what) {
  // The path becomes a Python str, so bytes that are not UTF-8 are refused as invalid_input before
  // any Python code runs.
  if (!is_valid_utf8(path.native())) {
    return fail(ErrorCode::invalid_input, format("{} contains invalid UTF-8", what));
  }
  return pyb::str(path.native());
}

// For the interface methods that have no error channel: a failed Result raises the
// internal-failure exception with its error, and a good one is unwrapped.
template <class T>
T or_internal(Result<T>&& r) {
  if (!r) raise_internal(r.error());
  return std::move(*r);
}

}  // namespace

PyStorage::~PyStorage() {
  // Dropping the last reference to a Python object can run Python code, so the reference is
  // released under the GIL even when the core destroys the storage on a thread that lacks it.
  pyb::gil_scoped_acquire gil;
  object_ = pyb::object();
}

Storage::Path PyStorage::base_dir() const {
  pyb::object result = or_internal(call(object_, "base_dir"));
  // The check is strict: a str subclass passes, but a pathlib.Path or bytes result raises the
  // internal failure.
  if (!PyUnicode_Check(result.ptr())) raise_internal("base_dir must return str");
  return Path(result.cast<std::string>());
}

Result<std::string> PyStorage::read_bytes(const Path& path) {
  pyb::str p = QUOR_TRY(path_arg(path, "Path"));
  pyb::object result = QUOR_TRY(call_on(object_, "read_bytes", p));
  if (!PyBytes_Check(result.ptr())) {
    return fail(ErrorCode::invalid_input,
                format("read_bytes must return bytes: got {}", Py_TYPE(result.ptr())->tp_name));
  }
  // The copy uses the object's size rather than a NUL terminator, so bytes with embedded zeros
  // come through whole.
  return std::string(PyBytes_AS_STRING(result.ptr()), PyBytes_GET_SIZE(result.ptr()));
}

Result<std::string> PyStorage::read_string(const Path& path) {
  pyb::str p = QUOR_TRY(path_arg(path, "Path"));
  pyb::object result = QUOR_TRY(call_on(object_, "read_string", p));
  if (!PyUnicode_Check(result.ptr())) {
    return fail(ErrorCode::invalid_input, "read_string must return str");
  }
  return result.cast<std::string>();
}

Status PyStorage::write_bytes(const Path& path, std::string_view data) {
  pyb::str p = QUOR_TRY(path_arg(path, "Path"));
  // The Python method's return value is ignored; only a raised exception counts as failure.
  QUOR_TRY(call_on(object_, "write_bytes", p, pyb::bytes(data.data(), data.size())));
  return {};
}

Status PyStorage::write_string(const Path& path, std::string_view text) {
  pyb::str p = QUOR_TRY(path_arg(path, "Path"));
  QUOR_TRY(call_on(object_, "write_string", p, pyb::str(text.data(), text.size())));
  return {};
}

Status PyStorage::delete_file(const Path& path) {
  pyb::str p = QUOR_TRY(path_arg(path, "Path"));
  QUOR_TRY(call_on(object_, "delete", p));
  return {};
}

bool PyStorage::exists(const Path& path) {
  pyb::str p = or_internal(path_arg(path, "Path"));
  pyb::object result = or_internal(call_on(object_, "exists", p));
  if (!PyBool_Check(result.ptr())) raise_internal("exists must return bool");
  // Only a real bool is accepted, so 1 or another truthy object is refused; identity with Py_True
  // then decides the answer.
  return result.ptr() == Py_True;
}

Status PyStorage::create_dir_all(const Path& path) {
  pyb::str p = QUOR_TRY(path_arg(path, "Path"));
  QUOR_TRY(call_on(object_, "create_dir_all", p));
  return {};
}

Result<std::vector<Storage::Path>> PyStorage::list_files(const Path& dir,
                                                         std::string_view pattern) {
  pyb::str d = QUOR_TRY(path_arg(dir, "Directory path"));
  pyb::object result =
      QUOR_TRY(call_on(object_, "list_files", d, pyb::str(pattern.data(), pattern.size())));
  // A list or a tuple is accepted. One non-str item fails the whole call, and the items keep the
  // order the Python method returned them in.
  if (!PyList_Check(result.ptr()) && !PyTuple_Check(result.ptr())) {
    return fail(ErrorCode::invalid_input, "list_files must return list of str");
  }
  std::vector<Path> out;
  for (pyb::handle item : pyb::reinterpret_borrow<pyb::sequence>(result)) {
    if (!PyUnicode_Check(item.ptr())) {
      return fail(ErrorCode::invalid_input, "list_files must return list of str");
    }
    out.emplace_back(item.cast<std::string>());
  }
  return out;
}

bool read_without_python(const Storage& storage) {
  // Anything that is not a PyStorage, including the file-system storage that storage_from_py
  // returns directly, counts as readable without Python.
  return dynamic_cast<const PyStorage*>(&storage) == nullptr;
}

std::shared_ptr<Storage> storage_from_py(pyb::handle object) {
  // A FileSystemStorage wrapper gives back its own shared core storage, so its reads skip Python.
  // Any other object is wrapped, and the new reference that PyStorage holds keeps it alive.
  if (auto direct = core_storage_of(object)) return direct;
  return std::make_shared<PyStorage>(pyb::reinterpret_borrow<pyb::object>(object));
}

}  // namespace quor::py
