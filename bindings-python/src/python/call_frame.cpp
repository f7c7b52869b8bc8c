// Argument matching against text signatures, and the method descriptors that
// give every function its exact `__text_signature__`.
//
// pybind11's own functions cannot carry "$self" signatures nor CPython's
// wording for argument errors, so each function here is a real CPython
// method descriptor whose body is one of a fixed table of trampolines; the
// trampoline matches the arguments and calls the registered implementation.
#include <array>
#include <memory>
#include <unordered_map>

#include "python/frame.hpp"
#include "quor/utils/strings.hpp"

namespace quor::py {
namespace {

// One parameter from a text signature: `has_default` is set when the part held an "=", and
// `kw_only` when it came after a bare "*".
struct Param {
  std::string name;
  bool has_default = false;
  bool kw_only = false;
};

struct Signature {
  std::string name;
  std::vector<Param> params;  // self/cls excluded
};

// Strips spaces only, not tabs; an empty or all-space view gives "".
std::string trim(std::string_view s) {
  size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string_view::npos ? "" : std::string(s.substr(b, e - b + 1));
}

// Parses "name($self, a, b=None, *, c=...)" at the start of `doc`.
Signature parse_signature(std::string_view doc) {
  Signature sig;
  size_t open = doc.find('(');
  sig.name = std::string(doc.substr(0, open));
  // ")\n--" is the marker that ends a text signature at the head of a CPython docstring, so
  // `inner` is the text between the parentheses.
  size_t close = doc.find(")\n--");
  std::string_view inner = doc.substr(open + 1, close - open - 1);
  bool kw_only = false;
  // Bracket depth keeps commas inside a default from splitting parameters. For example, "f($self,
  // a, b=(1, 2), *, c=None)\n--" yields a, b (default) and c (default, keyword-only).
  int depth = 0;
  size_t start = 0;
  auto flush = [&](size_t end) {
    std::string part = trim(inner.substr(start, end - start));
    start = end + 1;
    // A "/" is dropped and leaves the matching unchanged; a "*" only switches later parameters to
    // keyword-only.
    if (part.empty() || part == "/") return;
    if (part == "*") {
      kw_only = true;
      return;
    }
    // The receiver ("$self", "$cls" or a plain self/cls) arrives separately from the matched
    // arguments, so it gets no entry.
    if (part[0] == '$' || part == "self" || part == "cls") return;
    size_t eq = part.find('=');
    sig.params.push_back({trim(part.substr(0, eq)), eq != std::string::npos, kw_only});
  };
  for (size_t i = 0; i < inner.size(); ++i) {
    char c = inner[i];
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') --depth;
    if (c == ',' && depth == 0) flush(i);
  }
  // Flushes the part after the last comma; an empty "()" leaves no parameters because the empty
  // part is skipped.
  flush(inner.size());
  return sig;
}

// Joins names as CPython's messages do: ['a'] gives 'a', ['a','b'] gives 'a' and 'b', and
// ['a','b','c'] gives 'a', 'b', and 'c'.
std::string quoted_list(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
    out += "'" + names[i] + "'";
  }
  return out;
}

[[noreturn]] void type_error(const std::string& message) { throw pyb::type_error(message); }

// Because type_error throws, only one message is ever raised; missing positional parameters are
// reported before keyword-only ones.
void check_missing(const Signature& sig, const std::vector<PyObject*>& values) {
  std::vector<std::string> positional, keyword;
  for (size_t i = 0; i < sig.params.size(); ++i) {
    if (values[i] != nullptr || sig.params[i].has_default) continue;
    (sig.params[i].kw_only ? keyword : positional).push_back(sig.params[i].name);
  }
  auto report = [&](const std::vector<std::string>& names, const char* kind) {
    // For example, "f() missing 2 required positional arguments: 'a' and 'b'".
    type_error(format("{}() missing {} required {} argument{}: {}", sig.name, names.size(), kind,
                      names.size() == 1 ? "" : "s", quoted_list(names)));
  };
  if (!positional.empty()) report(positional, "positional");
  if (!keyword.empty()) report(keyword, "keyword-only");
}

// Matches positional values and keyword names/values by Python's rules.
std::vector<PyObject*> match(const Signature& sig, PyObject* const* positional, size_t npos,
                             PyObject* const* kwvalues, PyObject* kwnames) {
  // Indexed like `sig.params`; nullptr marks a parameter not yet filled, which check_missing and
  // the duplicate test rely on.
  std::vector<PyObject*> values(sig.params.size(), nullptr);
  size_t max_positional = 0;
  // Counts the leading parameters that are not keyword-only; for "a, b, *, c" that is 2.
  while (max_positional < sig.params.size() && !sig.params[max_positional].kw_only) {
    ++max_positional;
  }
  if (npos > max_positional) {
    type_error(format("{}() takes {} positional argument{} but {} {} given", sig.name,
                      max_positional, max_positional == 1 ? "" : "s", npos,
                      npos == 1 ? "was" : "were"));
  }
  for (size_t i = 0; i < npos; ++i) values[i] = positional[i];
  // Follows the vectorcall layout: a null `kwnames` means no keywords, and the keyword values sit
  // right after the positional ones.
  Py_ssize_t nkw = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
  for (Py_ssize_t k = 0; k < nkw; ++k) {
    const char* key = PyUnicode_AsUTF8(PyTuple_GET_ITEM(kwnames, k));
    if (key == nullptr) throw pyb::error_already_set();
    size_t i = 0;
    while (i < sig.params.size() && sig.params[i].name != key) ++i;
    if (i == sig.params.size()) {
      type_error(format("{}() got an unexpected keyword argument '{}'", sig.name, key));
    }
    // Catches a keyword that repeats a positional value, and a keyword name given twice.
    if (values[i] != nullptr) {
      type_error(format("{}() got multiple values for argument '{}'", sig.name, key));
    }
    // The stored pointers are borrowed, so they are valid only while the caller's argument array
    // lives.
    values[i] = kwvalues[k];
  }
  check_missing(sig, values);
  return values;
}

// Everything one registered function needs; `flags` may carry kBlocking.
struct Slot {
  Signature sig;
  Impl impl;
  unsigned flags;
};

// Each slot needs its own compiled trampoline, so this caps how many functions can be registered;
// `g_slots[I]` is served by `trampoline<I>`.
constexpr size_t kMaxSlots = 384;
std::array<Slot*, kMaxSlots> g_slots{};
size_t g_slot_count = 0;

PyObject* call_slot(Slot& slot, PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                    PyObject* kwnames) {
  try {
    // PyVectorcall_NARGS strips the PY_VECTORCALL_ARGUMENTS_OFFSET bit from the count.
    size_t npos = static_cast<size_t>(PyVectorcall_NARGS(nargsf));
    Args matched(match(slot.sig, args, npos, args + npos, kwnames));
    // Set up only for kBlocking functions. Its constructor throws if this thread is already inside
    // one, and it ends after `impl` returns.
    std::optional<BlockingScope> scope;
    if (slot.flags & kBlocking) scope.emplace();
    // Functions made with a null self (static methods and module functions) get None as the
    // receiver.
    pyb::handle receiver(self != nullptr ? self : Py_None);
    // release() hands the new reference to CPython.
    return slot.impl(receiver, matched).release().ptr();
  } catch (pyb::error_already_set& e) {
    e.restore();
  } catch (pyb::builtin_exception& e) {
    e.set_error();
  } catch (const std::exception& e) {
    PyErr_SetString(internal_failure_type(), e.what());
  }
  return nullptr;
}

// A distinct function per index, so the bare C function pointer alone identifies its slot.
template <size_t I>
PyObject* trampoline(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return call_slot(*g_slots[I], self, args, nargsf, kwnames);
}

using FastCall = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

template <size_t... I>
constexpr std::array<FastCall, sizeof...(I)> make_trampolines(
    std::index_sequence<I...>) {
  return {&trampoline<I>...};
}

// Built at compile time: kMaxSlots pointers, one per possible slot.
constexpr auto kTrampolines = make_trampolines(std::make_index_sequence<kMaxSlots>{});

// A PyMethodDef (kept for the life of the process) bound to a new slot.
PyMethodDef* new_method_def(const char* doc, Impl impl, unsigned flags, int extra_flags) {
  if (g_slot_count == kMaxSlots) throw std::runtime_error("too many Python methods");
  // The slot is never freed, so its signature is parsed once per registration.
  auto* slot = new Slot{parse_signature(doc), std::move(impl), flags};
  size_t index = g_slot_count++;
  g_slots[index] = slot;
  // The name string and the PyMethodDef are never freed, because CPython keeps pointing at them
  // from every function object made from this def.
  auto* name = new std::string(slot->sig.name);
  // Going through void(*)() allows the function pointer cast. METH_FASTCALL|METH_KEYWORDS makes
  // CPython call it with the trampoline's real signature, and `doc` supplies `__text_signature__`.
  return new PyMethodDef{name->c_str(), reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(kTrampolines[index])),
                         METH_FASTCALL | METH_KEYWORDS | extra_flags, doc};
}

// Turns a null result from the C API into a C++ exception that carries the pending Python error.
PyObject* checked(PyObject* object) {
  if (object == nullptr) throw pyb::error_already_set();
  return object;
}

void set_on_class(pyb::handle cls, PyMethodDef* def, PyObject* descriptor) {
  // Stealing first ensures the new descriptor is released even when setting it fails.
  pyb::object owned = pyb::reinterpret_steal<pyb::object>(checked(descriptor));
  if (PyObject_SetAttrString(cls.ptr(), def->ml_name, owned.ptr()) != 0) {
    throw pyb::error_already_set();
  }
}

}  // namespace

void def_method(pyb::handle cls, const char* doc, Impl impl, unsigned flags) {
  PyMethodDef* def = new_method_def(doc, std::move(impl), flags, 0);
  set_on_class(cls, def, PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(cls.ptr()), def));
}

void def_classmethod(pyb::handle cls, const char* doc, Impl impl, unsigned flags) {
  // METH_CLASS makes the class the receiver.
  PyMethodDef* def = new_method_def(doc, std::move(impl), flags, METH_CLASS);
  set_on_class(cls, def,
               PyDescr_NewClassMethod(reinterpret_cast<PyTypeObject*>(cls.ptr()), def));
}

void def_staticmethod(pyb::handle cls, const char* doc, Impl impl, unsigned flags) {
  PyMethodDef* def = new_method_def(doc, std::move(impl), flags, 0);
  // A plain C function with a null self, wrapped as a staticmethod, so its receiver is None.
  pyb::object function =
      pyb::reinterpret_steal<pyb::object>(checked(PyCFunction_NewEx(def, nullptr, nullptr)));
  set_on_class(cls, def, PyStaticMethod_New(function.ptr()));
}

pyb::object make_function(pyb::module_& module, const char* doc, Impl impl, unsigned flags) {
  PyMethodDef* def = new_method_def(doc, std::move(impl), flags, 0);
  pyb::object name = module.attr("__name__");
  // The module's `__name__` becomes the function's `__module__`; the caller decides where to put
  // the function.
  return pyb::reinterpret_steal<pyb::object>(checked(PyCFunction_NewEx(def, nullptr, name.ptr())));
}

void refuse_bare_new(pyb::handle cls) {
  auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
  // `self` of the function is the class itself. A Python subclass reaches
  // this through its inherited __new__ and is served by the class's own
  // tp_new, so subclasses still construct normally.
  static PyMethodDef def{
      "__new__",
      [](PyObject* self, PyObject* args) -> PyObject* {
        auto* registered = reinterpret_cast<PyTypeObject*>(self);
        PyObject* target = PyTuple_GET_SIZE(args) > 0 ? PyTuple_GET_ITEM(args, 0) : Py_None;
        // `Cls.__new__(Cls)` is refused, while a subclass target gets the registered tp_new with
        // the remaining arguments and no keywords.
        if (target != self && PyType_Check(target) &&
            PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(target), registered)) {
          pyb::object rest = pyb::reinterpret_steal<pyb::object>(
              PyTuple_GetSlice(args, 1, PyTuple_GET_SIZE(args)));
          return registered->tp_new(reinterpret_cast<PyTypeObject*>(target), rest.ptr(), nullptr);
        }
        PyErr_Format(PyExc_TypeError, "%s objects are created by calling the class",
                     registered->tp_name);
        return nullptr;
      },
      METH_VARARGS, nullptr};
  pyb::object function =
      pyb::reinterpret_steal<pyb::object>(checked(PyCFunction_NewEx(&def, cls.ptr(), nullptr)));
  pyb::object method = pyb::reinterpret_steal<pyb::object>(checked(PyStaticMethod_New(function.ptr())));
  // Written to the type's dict directly: setting the attribute would also
  // replace the tp_new slot that `Cls(...)` uses.
  if (PyDict_SetItemString(type->tp_dict, "__new__", method.ptr()) != 0) {
    throw pyb::error_already_set();
  }
  // Needed after writing tp_dict directly, so CPython's cached attribute lookups see the new
  // `__new__`.
  PyType_Modified(type);
}

// Rebuilds pybind11 args/kwargs into the vectorcall layout that `match` reads.
Args match_init_args(const char* doc, const pyb::args& args, const pyb::kwargs& kwargs) {
  // Parsed once per constructor: `doc` is a literal that lives as long as the
  // process, and the GIL serialises the callers.
  static std::unordered_map<const char*, Signature> parsed;
  // Keyed by pointer, not by text, so the same literal is parsed only once.
  auto found = parsed.find(doc);
  if (found == parsed.end()) found = parsed.emplace(doc, parse_signature(doc)).first;
  const Signature& sig = found->second;
  std::vector<PyObject*> positional;
  for (pyb::handle a : args) positional.push_back(a.ptr());
  std::vector<PyObject*> kwvalues;
  // Names and values are filled in the same iteration order, so index k pairs a name with its
  // value.
  pyb::tuple names(kwargs.size());
  size_t k = 0;
  for (auto [key, value] : kwargs) {
    names[k++] = key;
    kwvalues.push_back(value.ptr());
  }
  return Args(match(sig, positional.data(), positional.size(), kwvalues.data(), names.ptr()));
}

namespace {
unsigned long g_main_thread = 0;
}

void note_main_thread() {
  // `ident` of threading's main thread is compared with PyThread_get_thread_ident. Until this
  // runs, the stored value is 0.
  pyb::object main = pyb::module_::import("threading").attr("main_thread")();
  g_main_thread = main.attr("ident").cast<unsigned long>();
}

// Signal handlers run on the main thread only; there a handler that raises
// (KeyboardInterrupt) stops the operation, its exception left pending for
// the call to raise.
bool signal_handler_raised() {
  if (PyThread_get_thread_ident() != g_main_thread) return false;
  // PyErr_CheckSignals runs pending handlers and returns nonzero if one raised. The GIL is taken
  // only when the caller does not already hold it.
  if (PyGILState_Check()) return PyErr_Occurred() != nullptr || PyErr_CheckSignals() != 0;
  pyb::gil_scoped_acquire gil;
  return PyErr_Occurred() != nullptr || PyErr_CheckSignals() != 0;
}

void wait_without_gil(const std::function<void()>& wait) {
  // Without the GIL the wait simply runs, since releasing a GIL that is not held is not allowed.
  if (!PyGILState_Check()) return wait();
  // The GIL is re-acquired when this scope ends, even if `wait` throws.
  pyb::gil_scoped_release released;
  wait();
}

namespace {
// Per thread, so blocking operations on different threads do not conflict.
thread_local bool t_blocking = false;
}

BlockingScope::BlockingScope() {
  // Catches Python code, such as a callback run by a blocking operation, starting another blocking
  // operation on the same thread.
  if (t_blocking) {
    raise_internal(
        "Cannot start a blocking operation from Python code that an operation of this module "
        "is running on the same thread");
  }
  t_blocking = true;
}

// Clears the flag unconditionally; a constructor that threw never reaches this destructor, so an
// outer scope's flag survives.
BlockingScope::~BlockingScope() { t_blocking = false; }

bool BlockingScope::active() { return t_blocking; }

}  // namespace quor::py
