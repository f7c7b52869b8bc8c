/*
 * Loads one plugin file and picks its plugin class for the plugin manager. import_plugin_bases
 * fetches PlanSource and Audience from quor_core.plugins, exec_plugin_module runs the file through
 * importlib.util as a new module, and module_namespace hands back that module's live __dict__. The
 * two finders then walk a snapshot of the namespace values, keeping each value that has __bases__,
 * is a subclass of either base and is not abstract. The last-class search passes over values whose
 * subclass test raises an Exception. The first-class search lets that error propagate. Every
 * Python error travels out as pyb::error_already_set.
 */
#include "python/managers/plugin_module.hpp"

#include <optional>

#include "quor/utils/strings.hpp"

namespace quor::py {
namespace {

// hasattr(value, "__bases__"), except that only AttributeError means no.
bool has_bases(pyb::handle value) {
  // PyObject_GetAttrString returns a new reference, released here. Any error other than
  // AttributeError, for example a property that raises ValueError, propagates instead of counting
  // as "no bases".
  PyObject* bases = PyObject_GetAttrString(value.ptr(), "__bases__");
  if (bases != nullptr) {
    Py_DECREF(bases);
    return true;
  }
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw pyb::error_already_set();
  PyErr_Clear();
  return false;
}

// PyObject_IsTrue returns -1 on error, 0 or 1 otherwise, so a non-bool result of an overridden
// __subclasscheck__ is read by its truth value.
bool truth(const pyb::object& value) {
  int result = PyObject_IsTrue(value.ptr());
  if (result < 0) throw pyb::error_already_set();
  return result == 1;
}

// builtins.issubclass(value, base); nothing when it raised, unless `strict`
// (what is not an `Exception`, the internal failure among them, always
// passes through).
std::optional<bool> is_subclass(const pyb::object& issubclass, pyb::handle value,
                                const pyb::object& base, bool strict) {
  try {
    // Only errors matching Exception are swallowed, and only when not strict. KeyboardInterrupt or
    // SystemExit is rethrown either way.
    return truth(issubclass(value, base));
  } catch (pyb::error_already_set& e) {
    if (strict || !e.matches(PyExc_Exception)) throw;
    return std::nullopt;
  }
}

bool is_plugin_class(pyb::handle value, const PluginBases& bases, bool strict) {
  if (!has_bases(value)) return false;
  pyb::object issubclass = pyb::module_::import("builtins").attr("issubclass");
  // When the PlanSource test raised in non-strict mode, the value is dropped without trying
  // Audience. A raising Audience test simply counts as "not an Audience".
  std::optional<bool> plan_source = is_subclass(issubclass, value, bases.plan_source, strict);
  if (!plan_source) return false;
  bool audience = is_subclass(issubclass, value, bases.audience, strict).value_or(false);
  if (!*plan_source && !audience) return false;
  // inspect.isabstract excludes a class that still has unimplemented abstract methods, even though
  // it subclasses a base.
  return !truth(pyb::module_::import("inspect").attr("isabstract")(value));
}

pyb::object find_plugin_class(const pyb::dict& names, const PluginBases& bases, bool first) {
  pyb::object found = pyb::none();
  // A snapshot of the values: class tests run Python code that may change
  // the namespace.
  pyb::list values = pyb::reinterpret_steal<pyb::list>(PyDict_Values(names.ptr()));
  if (!values) throw pyb::error_already_set();
  for (pyb::handle value : values) {
    if (!is_plugin_class(value, bases, first)) continue;
    // In last mode every match overwrites the previous one. If A and then B qualify in insertion
    // order, the last search gives B and the first search gives A.
    found = pyb::reinterpret_borrow<pyb::object>(value);
    if (first) break;
  }
  return found;
}

}  // namespace

PluginBases import_plugin_bases() {
  pyb::module_ plugins = pyb::module_::import("quor_core.plugins");
  return {plugins.attr("PlanSource"), plugins.attr("Audience")};
}

pyb::object exec_plugin_module(const std::string& name, const std::filesystem::path& file) {
  pyb::module_ util = pyb::module_::import("importlib.util");
  // A path whose native bytes are not valid UTF-8 is passed as None rather than as a lossy str.
  pyb::object location =
      is_valid_utf8(file.native()) ? pyb::object(pyb::str(file.native())) : pyb::object(pyb::none());
  pyb::object spec = util.attr("spec_from_file_location")(pyb::str(name), location);
  // No spec means nothing is executed, and the caller receives None.
  if (spec.is_none()) return spec;
  pyb::object module = util.attr("module_from_spec")(spec);
  // exec_module runs the module's top-level code, so any exception raised there propagates from
  // this call.
  spec.attr("loader").attr("exec_module")(module);
  return module;
}

pyb::dict module_namespace(pyb::handle module) {
  pyb::object names = module.attr("__dict__");
  // A module may replace its __dict__ with a non-dict, which is refused with a TypeError naming
  // its type.
  if (!PyDict_Check(names.ptr())) {
    raise(PyExc_TypeError,
          format("'{}' object cannot be converted to 'dict'", Py_TYPE(names.ptr())->tp_name));
  }
  // Borrowed: the caller sees the module's own namespace, not a copy.
  return pyb::reinterpret_borrow<pyb::dict>(names);
}

pyb::object last_plugin_class(const pyb::dict& names, const PluginBases& bases) {
  return find_plugin_class(names, bases, false);
}

pyb::object first_plugin_class(const pyb::dict& names, const PluginBases& bases) {
  return find_plugin_class(names, bases, true);
}

}  // namespace quor::py
