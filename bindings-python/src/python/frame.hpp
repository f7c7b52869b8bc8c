// The call frame every Python-visible function and method goes through:
// exception types, error conversion, argument matching against the text
// signature, argument conversion, the re-entry guard, and class/module
// registration helpers.
//
// Errors become Python exceptions only here: `unwrap(result, PyExc_X)` raises
// the method's fixed exception type with the outermost message of the chain.
// All functions must be called with the GIL held.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quor/utils/error.hpp"

namespace quor::py {

namespace pyb = pybind11;

// ---- exceptions ----

// Creates the module's exception types; called once from module init.
void create_exception_types();
// The internal-failure type (derives directly from BaseException).
PyObject* internal_failure_type();
PyObject* uninitialized_ledger_error_type();

// Raises `type` with `message`, a NUL in it shown as \0 (throws
// pyb::error_already_set).
[[noreturn]] void raise(PyObject* type, const std::string& message);
// Raises `type` with the outermost message of `error`.
[[noreturn]] void raise_error(const Error& error, PyObject* type);
[[noreturn]] void raise_internal(const std::string& message);
// The internal failure with the whole chain of `error` as its message, and
// the Python exception `error` wraps, if any, as its __cause__.
[[noreturn]] void raise_internal(const Error& error);

template <class T>
T unwrap(Result<T>&& result, PyObject* type) {
  if (!result) raise_error(result.error(), type);
  return std::move(*result);
}
inline void unwrap(Status&& status, PyObject* type) {
  if (!status) raise_error(status.error(), type);
}

// For Python code the core calls (storage objects, plugins): turns the
// pending Python exception `e` into the text "qualified.Type: message", and
// keeps `e` (on this thread) for the one error that wraps it (see
// python_error). Only an `Exception` is turned into text: KeyboardInterrupt,
// SystemExit, GeneratorExit and the internal failure are rethrown for the
// caller to receive unchanged (the internal failure after a notice and its
// traceback on standard error).
std::string python_error_text(pyb::error_already_set& e);

// The error "{prefix}{text of e}" with `code`, marked as wrapping `e`: the
// module's exception raised for it (by raise_error, or for any error that
// keeps the mark through the core's added context) gets `e` as __cause__.
Error python_error(pyb::error_already_set& e, std::string_view prefix = {},
                   ErrorCode code = ErrorCode::unspecified);

// Raises `type` with "{prefix}{text of e}" and `e` as its __cause__: a
// failure of the module's own conversion of an argument, so with no code.
[[noreturn]] void raise_python_failure(PyObject* type, std::string_view prefix,
                                       pyb::error_already_set& e);

// The exception kept last on this thread becomes the __cause__ of `raised`
// (a module exception being raised) when `error` carries its mark; it is
// then forgotten either way.
void chain_python_cause(const Error& error, PyObject* raised);

// ---- the interpreter lock around core work ----

// Runs `wait` (a wait on a lock of ours) with the interpreter lock released
// when the thread holds it: the holder of our lock may need the interpreter
// to finish (it may be inside a Python storage object or plugin). Called
// without the interpreter lock (core work running without it), just waits.
void wait_without_gil(const std::function<void()>& wait);

// The core's interrupt check: runs the pending signal handlers on the main
// thread; true when one raised, whose exception the call then raises in
// place of the core's "Interrupted ..." error (raise_error), with that
// error's messages as notes. Needs note_main_thread() first.
bool signal_handler_raised();
void note_main_thread();

// Runs `work` (core code touching no Python object) without the interpreter
// lock when `release` says so, so that other Python threads run meanwhile.
template <class F>
auto without_gil_if(bool release, F&& work) {
  if (!release) return work();
  pyb::gil_scoped_release released;
  return work();
}

// ---- re-entry guard ----

// Held for the duration of a blocking operation. A second blocking call on
// the same thread (from Python code the operation runs) raises the internal
// failure instead of waiting on itself.
class BlockingScope {
 public:
  BlockingScope();
  ~BlockingScope();
  BlockingScope(const BlockingScope&) = delete;
  BlockingScope& operator=(const BlockingScope&) = delete;
  static bool active();
};

// ---- matched arguments ----

// The arguments of one call, matched to the parameters of the text
// signature (self excluded). A parameter that was not passed reads as None.
class Args {
 public:
  explicit Args(std::vector<PyObject*> values) : values_(std::move(values)) {}
  pyb::handle operator[](size_t i) const {
    return values_[i] != nullptr ? pyb::handle(values_[i]) : pyb::handle(Py_None);
  }
  bool given(size_t i) const { return values_[i] != nullptr; }
  size_t size() const { return values_.size(); }

 private:
  std::vector<PyObject*> values_;  // borrowed references
};

using Impl = std::function<pyb::object(pyb::handle self, const Args& args)>;

enum CallFlags : unsigned {
  kPlain = 0,
  kBlocking = 1,  // runs storage or plugin work: guarded against re-entry
};

// `doc` starts with the text signature: "name($self, a, b=None, *, c=...)\n--\n\n"
// followed by the docstring. The signature's parameters drive argument matching.
void def_method(pyb::handle cls, const char* doc, Impl impl, unsigned flags = kPlain);
void def_classmethod(pyb::handle cls, const char* doc, Impl impl, unsigned flags = kPlain);
void def_staticmethod(pyb::handle cls, const char* doc, Impl impl, unsigned flags = kPlain);
// A module-level function; add it with ModuleBuilder::add.
pyb::object make_function(pyb::module_& module, const char* doc, Impl impl,
                          unsigned flags = kPlain);

// Matches `args`/`kwargs` of a pybind11 constructor against `doc`'s signature
// ("Name(a, b=None)\n--\n\n..."), with the interpreter's wording on failure.
Args match_init_args(const char* doc, const pyb::args& args, const pyb::kwargs& kwargs);

// ---- argument conversion (TypeError "argument '<name>' must be ...") ----

std::string to_str(pyb::handle value, const char* name);
std::optional<std::string> to_opt_str(pyb::handle value, const char* name);
bool to_bool(pyb::handle value, const char* name);
int64_t to_int(pyb::handle value, const char* name);
double to_float(pyb::handle value, const char* name);
// bytes, bytearray or a sequence of integers 0..255; str is refused.
std::string to_bytes(pyb::handle value, const char* name);
std::vector<std::string> to_str_list(pyb::handle value, const char* name);
// A dict argument (any other mapping is copied into one), or TypeError naming `name`.
pyb::dict to_dict(pyb::handle value, const char* name);
[[noreturn]] void raise_arg_type(const char* name, const char* expected, pyb::handle value);

// ---- result conversion ----

// Paths: invalid UTF-8 becomes U+FFFD.
pyb::str path_to_py(const std::filesystem::path& path);

pyb::list str_list_to_py(const std::vector<std::string>& values);

// The value, or None when absent.
template <class T>
pyb::object optional_to_py(const std::optional<T>& value) {
  return value ? pyb::cast(*value) : pyb::none();
}

// Sets out[key] only when the value is present.
inline void set_optional(pyb::dict& out, const char* key, const std::optional<std::string>& value) {
  if (value) out[key] = pyb::str(*value);
}

// ---- registration ----

// Adds entries to a module and records each name in its __all__, in order.
class ModuleBuilder {
 public:
  explicit ModuleBuilder(pyb::module_ module);
  void add(const char* name, pyb::handle object);
  pyb::module_& module() { return module_; }

 private:
  pyb::module_ module_;
  pyb::list all_;
};

// Makes `Cls.__new__(Cls)` raise TypeError: an object made without its
// __init__ would hold an unconstructed C++ value. `Cls(...)` is unaffected.
void refuse_bare_new(pyb::handle cls);

// A Python class with the bare type name `name` and `__module__` "builtins".
// Without a constructor, calling the class raises TypeError.
template <class T, class... Options>
pyb::class_<T, Options...> make_class(const char* name, const char* doc, bool constructible) {
  pyb::class_<T, Options...> cls(pyb::handle(), name, doc);
  cls.attr("__module__") = "builtins";
  if (constructible) {
    refuse_bare_new(cls);
  } else {
    reinterpret_cast<PyTypeObject*>(cls.ptr())->tp_new = nullptr;
  }
  return cls;
}

// An attribute of a module, imported on first use and kept for the life of
// the process. Declare it at namespace scope (constinit). No C++ lock, nor a
// function-local static's guard, is held while importing: an import lets
// other threads run, and one of them waiting on such a lock with the
// interpreter lock held would never let the import finish. The interpreter
// lock guards the cache; threads racing on first use may each import, and
// the first result is kept.
class ImportedAttr {
 public:
  constexpr ImportedAttr(const char* module, const char* name) : module_(module), name_(name) {}
  pyb::handle get();

 private:
  const char* module_;
  const char* name_;
  PyObject* value_ = nullptr;  // a strong reference, never released
};

// collections.abc.Mapping, shared by the converters that accept any mapping.
extern constinit ImportedAttr g_mapping_type;

// A new zoneinfo.ZoneInfo for an IANA zone name.
pyb::object zone_info(const std::string& name);

}  // namespace quor::py
