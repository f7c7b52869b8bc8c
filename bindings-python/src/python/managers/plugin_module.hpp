// Loading one plugin module and finding its plugin classes: the Python half
// of the plugin manager. Every function needs the GIL and reports Python
// failures by throwing pyb::error_already_set.
#pragma once

#include <filesystem>
#include <string>

#include "python/frame.hpp"

namespace quor::py {

// The base classes PlanSource and Audience of "quor_core.plugins".
struct PluginBases {
  pyb::object plan_source;
  pyb::object audience;
};
PluginBases import_plugin_bases();

// Executes `file` as a fresh module named `name`, outside sys.modules.
// None when importlib finds no spec for it.
pyb::object exec_plugin_module(const std::string& name, const std::filesystem::path& file);

// The module's namespace; TypeError when it is not a dict.
pyb::dict module_namespace(pyb::handle module);

// A plugin class is a non-abstract subclass of either base. The scan keeps
// the last one in namespace order and passes over values whose subclass
// test raises; instantiation takes the first and fails on such a value.
// None when the namespace holds no plugin class.
pyb::object last_plugin_class(const pyb::dict& names, const PluginBases& bases);
pyb::object first_plugin_class(const pyb::dict& names, const PluginBases& bases);

}  // namespace quor::py
