// The module's exception types and the conversion of core errors into them.
#include <iostream>

#include "python/frame.hpp"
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

// The exception Python code the core called raised last on this thread,
// kept until the error that wraps it reaches Python (or the next failure
// replaces it); `mark` is the mark of that error, unique on the thread. Never
// destroyed: a thread may end without the GIL, and then holds at most one
// exception.
struct LastFailure {
  std::uint64_t mark = 0;
  PyObject* exception = nullptr;
};
thread_local LastFailure t_last_failure;
thread_local std::uint64_t t_last_mark = 0;

void forget_last_failure() {
  Py_CLEAR(t_last_failure.exception);
  t_last_failure.mark = 0;
}

void keep_last_failure(PyObject* exception) {
  forget_last_failure();
  t_last_failure.mark = ++t_last_mark;
  Py_INCREF(exception);
  t_last_failure.exception = exception;
}

// `raised` gets the kept exception as its cause (the reference passes to it).
void take_kept_as_cause(PyObject* raised) {
  PyException_SetCause(raised, t_last_failure.exception);
  t_last_failure.exception = nullptr;
  forget_last_failure();
}

// The pending exception, raised for `error`, gets the kept one as its cause.
void chain_pending_cause(const Error& error) {
  if (t_last_failure.exception == nullptr || !PyErr_Occurred()) return;
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  chain_python_cause(error, value);
  PyErr_Restore(type, value, traceback);
}

}  // namespace

// By the mark alone: an error whose words happen to hold the kept
// exception's text (a name a user gave, a plugin's message repeated) does
// not wrap it.
void chain_python_cause(const Error& error, PyObject* raised) {
  if (t_last_failure.exception == nullptr) return;
  if (raised != nullptr && error.foreign_cause() == t_last_failure.mark) {
    take_kept_as_cause(raised);
  }
  forget_last_failure();
}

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

namespace {

// A NUL in a quoted name would end the C string early: show it escaped.
std::string without_nul(const std::string& message) {
  std::string shown;
  shown.reserve(message.size());
  for (char c : message) {
    if (c == '\0') {
      shown += "\\0";
    } else {
      shown += c;
    }
  }
  return shown;
}

// The messages beneath the outermost of `chain` as a list of str, or null
// (with no error set) when one fails.
PyObject* notes_list(const std::vector<std::string>& chain) {
  PyObject* list = PyList_New(0);
  for (size_t i = 1; list != nullptr && i < chain.size(); ++i) {
    std::string shown = utf8_lossy(without_nul(chain[i]));
    PyObject* note =
        PyUnicode_FromStringAndSize(shown.data(), static_cast<Py_ssize_t>(shown.size()));
    if (note == nullptr || PyList_Append(list, note) != 0) Py_CLEAR(list);
    Py_XDECREF(note);
  }
  if (list == nullptr) PyErr_Clear();
  return list;
}

// The pending exception gets the causes beneath the message of `error` as
// its __notes__, which tracebacks show below the message, and the name of
// its code as `code`, by which a caller tells causes apart. Best effort: a
// failure here keeps the exception as it is.
void describe_pending(const Error& error) {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  if (value != nullptr) {
    if (error.chain().size() > 1) {
      PyObject* list = notes_list(error.chain());
      if (list == nullptr || PyObject_SetAttrString(value, "__notes__", list) != 0) PyErr_Clear();
      Py_XDECREF(list);
    }
    std::string_view name = error_code_name(error.code());
    PyObject* code =
        PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
    if (code == nullptr || PyObject_SetAttrString(value, "code", code) != 0) PyErr_Clear();
    Py_XDECREF(code);
  }
  PyErr_Restore(type, value, traceback);
}

// An operation that stopped because a signal handler raised (Ctrl-C): the
// handler's exception is raised, with every message of `error` (how far the
// operation got) as its notes.
[[noreturn]] void raise_pending_stop(const Error& error) {
  forget_last_failure();
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  if (value != nullptr) {
    std::vector<std::string> messages{std::string()};
    messages.insert(messages.end(), error.chain().begin(), error.chain().end());
    PyObject* list = notes_list(messages);
    if (list == nullptr || PyObject_SetAttrString(value, "__notes__", list) != 0) PyErr_Clear();
    Py_XDECREF(list);
  }
  PyErr_Restore(type, value, traceback);
  throw pyb::error_already_set();
}

}  // namespace

void raise(PyObject* type, const std::string& message) {
  forget_last_failure();  // before the error is set: releasing it may run Python code
  PyErr_SetString(type, without_nul(message).c_str());
  throw pyb::error_already_set();
}

// The message is the outermost of the chain, unchanged; the causes beneath
// it become the exception's notes, outermost first, the error's code its
// `code`, and a Python storage's exception behind it its __cause__.
void raise_error(const Error& error, PyObject* type) {
  if (PyErr_Occurred()) raise_pending_stop(error);
  PyErr_SetString(type, without_nul(error.outermost()).c_str());
  describe_pending(error);
  chain_pending_cause(error);
  throw pyb::error_already_set();
}

void raise_internal(const std::string& message) { raise(g_internal, message); }

void raise_internal(const Error& error) {
  if (PyErr_Occurred()) raise_pending_stop(error);
  PyErr_SetString(g_internal, without_nul(error.full_text()).c_str());
  chain_pending_cause(error);
  throw pyb::error_already_set();
}

void raise_python_failure(PyObject* type, std::string_view prefix, pyb::error_already_set& e) {
  std::string message = std::string(prefix) + python_error_text(e);
  PyErr_SetString(type, without_nul(message).c_str());
  PyObject *raised_type, *value, *traceback;
  PyErr_Fetch(&raised_type, &value, &traceback);
  PyErr_NormalizeException(&raised_type, &value, &traceback);
  take_kept_as_cause(value);
  PyErr_Restore(raised_type, value, traceback);
  throw pyb::error_already_set();
}

std::string python_error_text(pyb::error_already_set& e) {
  if (e.matches(g_internal)) {
    std::cerr << "quor_core: resuming an internal failure raised in Python code\n";
    e.restore();
    PyErr_PrintEx(0);  // prints the traceback and clears the error
    pyb::object value = e.value();
    PyErr_SetObject(g_internal, value.ptr());
    throw pyb::error_already_set();
  }
  // Ctrl-C, an exit, a closed generator: not a failure to report but a
  // request to stop, which must reach the caller as it was raised.
  if (!e.matches(PyExc_Exception)) throw;
  // The qualified name alone ("Errors.Boom"): the module a plugin class was
  // loaded as is an accident of loading.
  std::string qualified = lossy_text(pyb::str(e.type().attr("__qualname__")));
  PyObject* text = PyObject_Str(e.value().ptr());
  std::string shown = qualified + ": ";
  if (text == nullptr) {
    PyErr_Clear();
    shown += "<exception str() failed>";
  } else {
    shown += lossy_text(pyb::reinterpret_steal<pyb::str>(text));
  }
  keep_last_failure(e.value().ptr());
  return shown;
}

Error python_error(pyb::error_already_set& e, std::string_view prefix, ErrorCode code) {
  std::string message = std::string(prefix) + python_error_text(e);
  return Error(code, std::move(message)).with_foreign_cause(t_last_failure.mark);
}

}  // namespace quor::py
