// Argument conversion helpers: each wrong type raises TypeError whose message
// begins "argument '<name>'".
#include <filesystem>

#include "python/frame.hpp"
#include "quor/utils/strings.hpp"

namespace quor::py {

// Always throws, so callers need no return after it; the message names the Python type actually
// passed, such as "argument 'x' must be str, not int".
void raise_arg_type(const char* name, const char* expected, pyb::handle value) {
  throw pyb::type_error(format("argument '{}' must be {}, not {}", name, expected,
                               Py_TYPE(value.ptr())->tp_name));
}

std::string to_str(pyb::handle value, const char* name) {
  if (!PyUnicode_Check(value.ptr())) raise_arg_type(name, "str", value);
  Py_ssize_t size = 0;
  // Null comes back with a Python error set when the text cannot be encoded as UTF-8; the explicit
  // size keeps any embedded NUL characters.
  const char* data = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
  if (data == nullptr) throw pyb::error_already_set();
  return std::string(data, static_cast<size_t>(size));
}

std::optional<std::string> to_opt_str(pyb::handle value, const char* name) {
  if (value.is_none()) return std::nullopt;
  // Checked here so the message reads "str or None" rather than the plain "str" from to_str.
  if (!PyUnicode_Check(value.ptr())) raise_arg_type(name, "str or None", value);
  return to_str(value, name);
}

bool to_bool(pyb::handle value, const char* name) {
  // PyBool_Check rejects plain integers such as 1, so only True or False is accepted.
  if (!PyBool_Check(value.ptr())) raise_arg_type(name, "bool", value);
  return value.ptr() == Py_True;
}

int64_t to_int(pyb::handle value, const char* name) {
  if (!PyLong_Check(value.ptr())) raise_arg_type(name, "int", value);
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  // A value outside long long's range raises ValueError rather than Python's OverflowError.
  if (overflow != 0) throw pyb::value_error(format("argument '{}' is out of range", name));
  if (v == -1 && PyErr_Occurred()) throw pyb::error_already_set();
  return v;
}

double to_float(pyb::handle value, const char* name) {
  // An int is accepted as well and converted by PyFloat_AsDouble; one too large for a double
  // leaves a Python error set, rethrown below.
  if (!PyFloat_Check(value.ptr()) && !PyLong_Check(value.ptr())) {
    raise_arg_type(name, "float", value);
  }
  double v = PyFloat_AsDouble(value.ptr());
  if (v == -1.0 && PyErr_Occurred()) throw pyb::error_already_set();
  return v;
}

std::string to_bytes(pyb::handle value, const char* name) {
  PyObject* o = value.ptr();
  if (PyBytes_Check(o)) return std::string(PyBytes_AS_STRING(o), PyBytes_GET_SIZE(o));
  if (PyByteArray_Check(o)) return std::string(PyByteArray_AS_STRING(o), PyByteArray_GET_SIZE(o));
  // str is rejected first because it is itself a sequence; any other sequence must hold integers,
  // so [104, 105] gives "hi".
  if (PyUnicode_Check(o) || !PySequence_Check(o)) raise_arg_type(name, "bytes", value);
  std::string out;
  for (pyb::handle item : pyb::reinterpret_borrow<pyb::sequence>(value)) {
    if (!PyLong_Check(item.ptr())) raise_arg_type(name, "bytes", value);
    long v = PyLong_AsLong(item.ptr());
    if (v < 0 || v > 255) {
      throw pyb::type_error(format("argument '{}' must hold integers from 0 to 255", name));
    }
    out += static_cast<char>(v);
  }
  return out;
}

std::vector<std::string> to_str_list(pyb::handle value, const char* name) {
  // Only a list or a tuple passes, so a generator or a set is refused; a bad element's own type is
  // the one named.
  if (!PyList_Check(value.ptr()) && !PyTuple_Check(value.ptr())) {
    raise_arg_type(name, "a list of str", value);
  }
  std::vector<std::string> out;
  for (pyb::handle item : pyb::reinterpret_borrow<pyb::sequence>(value)) {
    if (!PyUnicode_Check(item.ptr())) raise_arg_type(name, "a list of str", item);
    out.push_back(to_str(item, name));
  }
  return out;
}

pyb::dict to_dict(pyb::handle value, const char* name) {
  // A real dict is returned as the same object, not a copy.
  if (PyDict_Check(value.ptr())) return pyb::reinterpret_borrow<pyb::dict>(value);
  // Only read, so any mapping will do (a MappingProxyType, for one): copied.
  int is_mapping = PyObject_IsInstance(value.ptr(), g_mapping_type.get().ptr());
  // PyObject_IsInstance returns -1 with a Python error set, 0 for no and 1 for yes.
  if (is_mapping < 0) throw pyb::error_already_set();
  if (is_mapping == 0) raise_arg_type(name, "dict", value);
  return pyb::dict(pyb::reinterpret_borrow<pyb::object>(value));
}

pyb::str path_to_py(const std::filesystem::path& path) { return pyb::str(path_to_utf8_lossy(path)); }

pyb::list str_list_to_py(const std::vector<std::string>& values) {
  pyb::list out;
  for (const auto& v : values) out.append(pyb::str(v));
  return out;
}

pyb::handle ImportedAttr::get() {
  // The attribute is imported on the first call only, and a released reference is kept for the
  // life of the process.
  if (value_ != nullptr) return value_;
  pyb::object found = pyb::module_::import(module_).attr(name_);
  // Checked again because the import runs Python code, during which value_ may already have been
  // set; the earlier value is then kept and `found` drops its reference on return.
  if (value_ == nullptr) value_ = found.release().ptr();
  return value_;
}

// constinit makes this constant-initialized, so it exists before any dynamic initializer and does
// no import until get() is first called.
constinit ImportedAttr g_mapping_type("collections.abc", "Mapping");

namespace {
constinit ImportedAttr g_zone_info_type("zoneinfo", "ZoneInfo");
}

// Calls ZoneInfo(name); a Python error such as an unknown zone key comes back as a C++ exception.
pyb::object zone_info(const std::string& name) { return g_zone_info_type.get()(name); }

ModuleBuilder::ModuleBuilder(pyb::module_ module) : module_(std::move(module)) {
  // __all__ is bound to the all_ list object itself, so each later add() shows up in it.
  module_.attr("__all__") = all_;
}

// Adding the same name twice replaces the attribute but lists the name twice in __all__.
void ModuleBuilder::add(const char* name, pyb::handle object) {
  module_.attr(name) = object;
  all_.append(name);
}

}  // namespace quor::py
