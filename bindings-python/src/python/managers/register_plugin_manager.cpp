// PluginManager: the ledger's plugins and remotes from Python.
#include "python/managers/py_plugin_manager.hpp"
#include "python/models/remote_dict.hpp"
#include "python/registry.hpp"
#include "python/storages.hpp"
#include "python/toml_convert.hpp"
#include "quor/utils/strings.hpp"

namespace quor::py {
namespace {

// Given to make_class and to match_init_args; its signature line fixes the single constructor
// argument named storage.
constexpr const char* kClassDoc = "PluginManager(storage)\n--\n\nPython wrapper for PluginManager";

// Runs `body` holding the object's lock. Waiting lets other Python threads
// run: the holder may be inside plugin code that needs the interpreter.
template <class Body>
pyb::object locked(pyb::handle self, Body body) {
  // The lock, the poisoned flag and the manager all live in the shared LockedPluginManager, so
  // every wrapper holding the same handle shares them.
  LockedPluginManager& handle = *self.cast<const PyPluginManager&>().handle;
  // Trying first avoids releasing the GIL when the lock is free. Only on contention is the GIL
  // dropped for the blocking wait. It is taken back when `released` goes out of scope at the
  // closing brace, before the body runs.
  std::unique_lock<std::mutex> lock(handle.mutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    pyb::gil_scoped_release released;
    lock.lock();
  }
  // The flag is checked only after the lock is held. Once set, every later call on this handle
  // raises here and never reaches the manager, and nothing in these methods clears it.
  if (handle.poisoned) raise(PyExc_RuntimeError, "poisoned lock: another task failed inside");
  try {
    return body(handle.manager);
  } catch (pyb::error_already_set& e) {
    if (e.matches(internal_failure_type())) handle.poisoned = true;
    throw;
  } catch (pyb::builtin_exception&) {
    throw;
  } catch (...) {  // becomes the internal failure in the call frame
    // Any other C++ exception marks the handle poisoned before it propagates, so all later calls
    // refuse to run.
    handle.poisoned = true;
    throw;
  }
}

// Unwraps a core Result or raises RuntimeError, the same as in the other manager bindings.
template <class T>
T run(Result<T>&& result) {
  return unwrap(std::move(result), PyExc_RuntimeError);
}

// `value` as TOML, or ValueError "Invalid {what}: {}" with the reason.
toml::table toml_arg(pyb::handle value, const char* name, const char* what) {
  // A non-dict argument raises the plain argument-type error under `name`, before any TOML
  // conversion is tried.
  pyb::dict dict = to_dict(value, name);
  try {
    return dict_to_toml(dict);
  } catch (pyb::error_already_set& e) {
    // Python errors from the conversion become ValueError prefixed with the label, for example
    // "Invalid defaults: " followed by the original error.
    raise_python_failure(PyExc_ValueError, format("Invalid {}: ", what), e);
  } catch (pyb::builtin_exception& e) {
    raise(PyExc_ValueError, format("Invalid {}: {}", what, e.what()));
  }
}

// Takes the vector by value, so each object can be moved into the list without adding a reference.
pyb::list objects_to_py(std::vector<pyb::object> objects) {
  pyb::list out;
  for (pyb::object& object : objects) out.append(std::move(object));
  return out;
}

void def_constructor(pyb::class_<PyPluginManager>& cls) {
  cls.def(pyb::init([](pyb::args args, pyb::kwargs kwargs) {
            Args a = match_init_args(kClassDoc, args, kwargs);
            // The new PluginManager is moved into a fresh LockedPluginManager, so this Python
            // object gets its own mutex and poisoned flag.
            auto manager = PluginManager(storage_from_py(a[0]));
            return PyPluginManager{std::make_shared<LockedPluginManager>(std::move(manager))};
          }),
          "__init__(self, storage)\n--\n\n");
}

void def_loading(pyb::class_<PyPluginManager>& cls) {
  def_method(
      cls,
      "load_plugins($self)\n--\n\nLoad all available plugins from the plugins directory",
      [](pyb::handle self, const Args&) {
        // Loads first, then reads the loaded set. If loading reported success but left nothing
        // loaded, it raises "Plugins not loaded" instead of returning an empty dict.
        return locked(self, [](PluginManager& manager) -> pyb::object {
          unwrap(manager.load_plugins(), PyExc_RuntimeError);
          auto loaded = manager.loaded_plugins();
          if (!loaded) raise(PyExc_RuntimeError, "Plugins not loaded");
          pyb::dict out;
          // Maps each plugin name to its class object, moving the objects out of the loaded set.
          for (auto& [name, cls] : *loaded) out[pyb::str(name)] = std::move(cls);
          return out;
        });
      },
      kBlocking);
  def_method(
      cls,
      "instantiate_plugin($self, plugin_name, instance_name, config, defaults)\n--\n\n"
      "Instantiate a plugin with the given config",
      [](pyb::handle self, const Args& a) {
        // The arguments are converted inside the locked body, so any conversion error goes through
        // locked's catch clauses while the lock is held.
        return locked(self, [&a](PluginManager& manager) {
          std::string plugin_name = to_str(a[0], "plugin_name");
          std::string instance_name = to_str(a[1], "instance_name");
          toml::table config = toml_arg(a[2], "config", "config");
          toml::table defaults = toml_arg(a[3], "defaults", "defaults");
          return run(manager.instantiate_plugin(plugin_name, instance_name, config, defaults));
        });
      },
      kBlocking);
}

void def_remotes(pyb::class_<PyPluginManager>& cls) {
  def_method(cls, "get_remote_configs($self)\n--\n\nGet remote configurations",
             [](pyb::handle self, const Args&) {
               return locked(self, [](PluginManager& manager) -> pyb::object {
                 pyb::list out;
                 // Each Remote configuration becomes its Python dict form through remote_to_py, in
                 // the order the core gives.
                 for (const Remote& remote : run(manager.get_remote_configs())) {
                   out.append(remote_to_py(remote));
                 }
                 return out;
               });
             },
             kBlocking);
  def_method(cls, "plan_remotes($self)\n--\n\nGet instantiated plan remote plugins based on config",
             [](pyb::handle self, const Args&) {
               return locked(self, [](PluginManager& manager) -> pyb::object {
                 // The same core call as audiences() below, made without a kind argument.
                 return objects_to_py(run(manager.plan_remote_objects()));
               });
             },
             kBlocking);
  def_method(cls, "audiences($self)\n--\n\nGet instantiated audience plugins based on config",
             [](pyb::handle self, const Args&) {
               return locked(self, [](PluginManager& manager) -> pyb::object {
                 // Passing kAudience chooses audience plugins from the same core operation
                 // plan_remotes uses.
                 return objects_to_py(run(manager.plan_remote_objects(PluginManager::kAudience)));
               });
             },
             kBlocking);
  def_method(cls,
             "get_audience_by_id($self, audience_id)\n--\n\nGet a specific audience plugin by ID",
             [](pyb::handle self, const Args& a) {
               return locked(self, [&a](PluginManager& manager) -> pyb::object {
                 std::string id = to_str(a[0], "audience_id");
                 auto found = run(manager.audience_object_by_id(id));
                 // An unknown ID gives None; a found plugin object is moved out of the optional.
                 return found ? std::move(*found) : pyb::none();
               });
             },
             kBlocking);
}

}  // namespace

// Holds the workspace's plugin-manager lock only for this call; the guard is released on return.
// The workspace's manager must be this binding's PluginManager, or an internal error is raised.
std::shared_ptr<LockedPluginManager> share_plugin_manager(const Workspace& workspace) {
  PluginManagerLock host = workspace.lock_plugin_manager();
  auto* manager = dynamic_cast<PluginManager*>(&*host);
  if (manager == nullptr) raise_internal("the workspace's plugin manager is not Python's");
  return std::make_shared<LockedPluginManager>(*manager);
}

// Wraps an existing handle, so the new Python object shares that handle's lock and poisoned flag.
pyb::object wrap_plugin_manager(std::shared_ptr<LockedPluginManager> handle) {
  return pyb::cast(PyPluginManager{std::move(handle)});
}

// Adds the constructor and both method groups to the class, then adds it to the module as
// "PluginManager".
void register_plugin_manager(ModuleBuilder& managers) {
  auto cls = make_class<PyPluginManager>("PluginManager", kClassDoc, true);
  def_constructor(cls);
  def_loading(cls);
  def_remotes(cls);
  managers.add("PluginManager", cls);
}

}  // namespace quor::py
