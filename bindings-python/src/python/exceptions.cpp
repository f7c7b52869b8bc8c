// The module's exception types and the conversion of core errors into them.
#include <iostream>

#include "python/frame.hpp"
#include "python/py_storage.hpp"
#include "quor/utils/strings.hpp"

namespace quor::py {
namespace {

PyObject* g_internal = nullptr;
PyObject* g_uninitialized = nullptr;

// `text` as UTF-8, lone surrogates (undecodable file names, for instance)
// replaced by U+FFFD: rendering an exception must not raise another.
std::string lossy_text(const pyb::str& text) {
  Py_ssize_t size = 0;
  if (const char* utf8 = PyUnicode_AsUTF8AndSize(text.ptr(), &size)) {
    return std::string(utf8, static_cast<size_t>(size));
  }
  PyErr_Clear();
  PyObject* bytes = PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogatepass");
  if (bytes == nullptr) {
    PyErr_Clear();
    return "<text not representable>";
  }
  std::string raw(PyBytes_AS_STRING(bytes), static_cast<size_t>(PyBytes_GET_SIZE(bytes)));
  Py_DECREF(bytes);
  return utf8_lossy(raw);
}

}  // namespace

void create_exception_types() {
  if (g_internal != nullptr) return;
  // Created once per process and never released: no exit-time teardown.
  g_internal = PyErr_NewExceptionWithDoc(
      "quor_core.InternalError",
      "An unexpected internal failure (a broken invariant). Derives from BaseException so "
      "that `except Exception` does not swallow it.",
      PyExc_BaseException, nullptr);
  if (g_internal == nullptr) throw pyb::error_already_set();
  g_uninitialized = PyErr_NewExceptionWithDoc(
      "quor_core.UninitializedLedgerError",
      "Raised when attempting to use a quor ledger that has not been initialized.",
      PyExc_Exception, nullptr);
  if (g_uninitialized == nullptr) throw pyb::error_already_set();
}

PyObject* internal_failure_type() { return g_internal; }
PyObject* uninitialized_ledger_error_type() { return g_uninitialized; }

void raise(PyObject* type, const std::string& message) {
  // A NUL in a quoted name would end the C string early: show it escaped.
  std::string shown;
  shown.reserve(message.size());
  for (char c : message) {
    if (c == '\0') {
      shown += "\\0";
    } else {
      shown += c;
    }
  }
  PyErr_SetString(type, shown.c_str());
  throw pyb::error_already_set();
}

void raise_error(const Error& error, PyObject* type) {
  try {
    raise(type, error.outermost());
  } catch (pyb::error_already_set& e) {
    e.restore();
    chain_storage_cause(error);
    throw pyb::error_already_set();
  }
}

void raise_internal(const std::string& message) { raise(g_internal, message); }

std::string python_error_text(pyb::error_already_set& e) {
  if (e.matches(g_internal)) {
    std::cerr << "quor_core: resuming an internal failure raised in Python code\n";
    e.restore();
    PyErr_PrintEx(0);  // prints the traceback and clears the error
    pyb::object value = e.value();
    PyErr_SetObject(g_internal, value.ptr());
    throw pyb::error_already_set();
  }
  pyb::handle type = e.type();
  std::string module = lossy_text(pyb::str(type.attr("__module__")));
  std::string name = lossy_text(pyb::str(type.attr("__qualname__")));
  std::string qualified = module == "builtins" ? name : module + "." + name;
  PyObject* text = PyObject_Str(e.value().ptr());
  if (text == nullptr) {
    PyErr_Clear();
    return qualified + ": <exception str() failed>";
  }
  return qualified + ": " + lossy_text(pyb::reinterpret_steal<pyb::str>(text));
}

}  // namespace quor::py
