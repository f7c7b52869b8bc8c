/*
 * Finds, loads and instantiates Python plugins for the core's plugin host, and makes plugin
 * instances for the remotes configured in storage. load_plugins scans the packaged plugin folders,
 * then the storage's plugins directory, whose entries replace packaged ones of the same name. It
 * keeps the resulting name-to-class map in a mutex-guarded cache shared through cache_, and later
 * calls return at once. Instantiation re-executes the plugin module each time and takes the cache
 * only for the file path and for whether the name exists. Remote configs are TOML files, each
 * turned into an instance with its connection as config and its vocabulary as defaults.
 */
#include "python/managers/plugin_manager.hpp"

#include <algorithm>

#include "python/managers/plugin_module.hpp"
#include "python/toml_convert.hpp"
#include "quor/utils/safe_name.hpp"
#include "quor/utils/strings.hpp"

namespace quor::py {
namespace {

namespace fs = std::filesystem;

// Unlike the storage's exists(), asks the file system itself, following
// symbolic links.
bool metadata_readable(const fs::path& path) {
  // The error and a not_found type are both checked, so a missing file and one whose status cannot
  // be read both count as absent.
  std::error_code error;
  fs::file_status status = fs::status(path, error);
  return !error && status.type() != fs::file_type::not_found;
}

bool is_directory_followed(const fs::path& path) {
  std::error_code error;
  // A status error reads as not a directory, so such entries are skipped by scan just like plain
  // files.
  return fs::is_directory(path, error);
}

// The name a listed path gives its last component: "x/good/" and "x/good/."
// both name "good" (a storage object may list folders so). Empty for a root,
// "..", or a path without components.
std::string last_component(const fs::path& path) {
  // For "x/good/" the parts are "x", "good", "" and for "x/good/." they are "x", "good", ".";
  // empty and dot parts are skipped, so both end as "good". For "/" there are no parts and the
  // result is empty.
  std::string last;
  for (const fs::path& part : path.relative_path()) {
    if (part.empty() || part == ".") continue;
    last = part.native();
  }
  // A last part of ".." yields the empty name, which makes scan raise ValueError.
  return last == ".." ? std::string() : last;
}

// Decodes by pointer and length, so a NUL inside the text is kept rather than ending the string.
pyb::str text_to_py(std::string_view text) { return pyb::str(text.data(), text.size()); }

toml::array string_array(const std::vector<std::string>& values) {
  toml::array array;
  for (const auto& value : values) array.push_back(value);
  return array;
}

// The vocabulary lists a remote's plugin receives, non-empty ones only.
toml::table remote_defaults(const RemoteVocabulary& vocabulary) {
  toml::table defaults;
  auto add = [&](const char* key, const std::vector<std::string>& values) {
    // An empty list is left out entirely, so the plugin sees no key rather than an empty array.
    if (!values.empty()) defaults.insert(key, string_array(values));
  };
  add("roles", vocabulary.roles);
  add("impacts", vocabulary.impacts);
  add("modes", vocabulary.modes);
  add("subjects", vocabulary.subjects);
  return defaults;
}

}  // namespace

// The map holds Python class objects, so it is released with the GIL taken, even when the last
// owner is dropped on a thread without it.
PluginManager::Cache::~Cache() {
  pyb::gil_scoped_acquire gil;
  map.reset();
}

PluginManager::PluginManager(std::shared_ptr<Storage> storage)
    : storage_(std::move(storage)), cache_(std::make_shared<Cache>()) {}

Status PluginManager::load_plugins() {
  {
    // The lock is held only for this check and released before scanning, so no plugin module
    // executes while the mutex is held.
    std::lock_guard<std::mutex> lock(cache_->mutex);
    if (cache_->map) return {};
  }
  // Packaged plugins are scanned first; a failure here returns before anything is cached, so a
  // later call scans again.
  std::vector<fs::path> packaged = QUOR_TRY(packaged_entries());
  PluginMap map = QUOR_TRY(scan(packaged));
  fs::path dir = storage_->plugins_dir();
  // A storage without a plugins directory is not an error: only packaged plugins are loaded.
  if (storage_->exists(dir)) {
    auto entries = with_context(storage_->list_files(dir, "*"), "Failed to list plugin directories");
    if (!entries) return fail(std::move(entries).error());
    // A storage plugin named like a packaged one overwrites its map entry.
    for (auto& [name, plugin] : QUOR_TRY(scan(*entries))) map[name] = std::move(plugin);
  }
  std::unique_lock<std::mutex> lock(cache_->mutex);
  // Another copy may have finished a scan meanwhile: the first map stays.
  if (!cache_->map) cache_->map = std::move(map);
  lock.unlock();
  return {};  // a discarded map is released here, outside the lock
}

Result<PluginManager::PluginMap> PluginManager::scan(const std::vector<fs::path>& entries) {
  try {
    // The base classes are imported once per scan; a Python failure here reaches the outer handler
    // and becomes an error prefixed "Python error: ".
    PluginBases bases = import_plugin_bases();
    PluginMap map;
    for (const fs::path& entry : entries) {
      if (!is_directory_followed(entry)) continue;
      std::string name = last_component(entry);
      // An unnamable entry or a name that is not UTF-8 raises ValueError, which fails the whole
      // scan rather than skipping the entry.
      if (name.empty() || !is_valid_utf8(name)) {
        raise(PyExc_ValueError, "Invalid plugin directory name");
      }
      // Folders whose names start with "." are skipped without being loaded.
      if (name.front() == '.') continue;
      fs::path file = entry / "plugin" / "plugin.py";
      // A folder without plugin/plugin.py is not a plugin and is passed over silently.
      if (!metadata_readable(file)) continue;
      try {
        pyb::object module = exec_plugin_module(name, file);
        // A module that comes back None, or that has no plugin class, leaves the name out of the
        // map, so cached_file reports it not found.
        if (module.is_none()) continue;
        pyb::object cls = last_plugin_class(module_namespace(module), bases);
        if (!cls.is_none()) map[name] = LoadedPlugin{file, std::move(cls)};
      } catch (pyb::error_already_set& e) {
        // Ctrl-C and exits end the scan; the plugin's own failure is shown
        // again, with its traceback, by the instantiations that use it.
        if (!e.matches(PyExc_Exception)) throw;
        // A plugin whose module raised an ordinary exception stays in the map with a None class:
        // loaded_plugins omits it, but cached_file still finds its file, so instantiating it runs
        // the module again.
        map[name] = LoadedPlugin{file, pyb::none()};
      }
    }
    return map;
  } catch (pyb::error_already_set& e) {
    return fail(python_error(e, "Python error: "));
  }
}

Result<std::vector<fs::path>> PluginManager::packaged_entries() {
  std::vector<fs::path> entries;
  try {
    // Private to the package, so that a front end lists its folders without
    // importing quor_core.plugins (and typing) on its fast path.
    pyb::object dirs = pyb::getattr(pyb::module_::import("quor_core"), "_packaged_plugins",
                                    pyb::tuple());
    for (pyb::handle dir : dirs) {
      std::vector<fs::path> found;
      std::error_code error;
      // A directory that cannot be opened sets error and iterates as empty, so it is skipped.
      for (const auto& entry : fs::directory_iterator(fs::path(dir.cast<std::string>()), error)) {
        found.push_back(entry.path());
      }
      // Entries are sorted per packaged directory, so their order, and thus which same-named
      // folder wins, follows path order; the directories keep their listed order.
      std::sort(found.begin(), found.end());
      entries.insert(entries.end(), found.begin(), found.end());
    }
  } catch (pyb::error_already_set& e) {
    return fail(python_error(e, "Python error: "));
  } catch (const pyb::cast_error& e) {
    return fail(ErrorCode::invalid_input,
                format("Python error: quor_core._packaged_plugins: {}", e.what()));
  }
  return entries;
}

std::optional<std::vector<std::pair<std::string, pyb::object>>> PluginManager::loaded_plugins()
    const {
  std::lock_guard<std::mutex> lock(cache_->mutex);
  // nullopt, unlike an empty list, means the cache has not been filled yet.
  if (!cache_->map) return std::nullopt;
  std::vector<std::pair<std::string, pyb::object>> out;
  for (const auto& [name, plugin] : *cache_->map) {
    if (!plugin.cls.is_none()) out.emplace_back(name, plugin.cls);
  }
  return out;
}

Result<fs::path> PluginManager::cached_file(std::string_view plugin_name) const {
  std::lock_guard<std::mutex> lock(cache_->mutex);
  // conflict before the first load; instantiate_plugin always calls load_plugins before this.
  if (!cache_->map) return fail(ErrorCode::conflict, "Plugins not loaded");
  auto found = cache_->map->find(std::string(plugin_name));
  if (found == cache_->map->end()) {
    return fail(ErrorCode::not_found, format("Plugin '{}' not found", plugin_name));
  }
  return found->second.file;
}

Result<pyb::object> PluginManager::instantiate_plugin(std::string_view plugin_name,
                                                      std::string_view instance_name,
                                                      const toml::table& config,
                                                      const toml::table& defaults) {
  // The instance name becomes a directory under plugin_state: refused
  // before any plugin code runs or any directory is made.
  QUOR_TRY_STATUS(check_file_name("plugin instance", instance_name));
  QUOR_TRY_STATUS(load_plugins());
  fs::path file = QUOR_TRY(cached_file(plugin_name));
  // The state directory is plugin_state_dir()/<instance name>, created with missing parents before
  // the module runs.
  fs::path state_dir = storage_->plugin_state_dir() / fs::path(std::string(instance_name));
  QUOR_TRY_STATUS(with_context(storage_->create_dir_all(state_dir),
                               "Failed to create plugin state directory"));
  // Both paths reach Python as str, so non-UTF-8 paths are refused here with invalid_input.
  if (!is_valid_utf8(file.native())) {
    return fail(ErrorCode::invalid_input, "Invalid plugin file path");
  }
  if (!is_valid_utf8(state_dir.native())) {
    return fail(ErrorCode::invalid_input, "Invalid plugin state directory path");
  }
  return build_instance(plugin_name, instance_name, file, state_dir, config, defaults);
}

Result<pyb::object> PluginManager::build_instance(std::string_view plugin_name,
                                                  std::string_view instance_name,
                                                  const fs::path& file, const fs::path& state_dir,
                                                  const toml::table& config,
                                                  const toml::table& defaults) {
  try {
    // The module runs anew for every instance; the cached class is not used.
    pyb::object module = exec_plugin_module(std::string(plugin_name), file);
    // A module that comes back None is an ImportError here, whereas scan merely skipped it.
    if (module.is_none()) raise(PyExc_ImportError, format("No module spec for {}", file));
    pyb::object cls = first_plugin_class(module_namespace(module), import_plugin_bases());
    if (cls.is_none()) {
      raise(PyExc_ValueError, format("No concrete plugin class found in {}", plugin_name));
    }
    // The class is called positionally with plugin name, instance name, config dict, defaults dict
    // and a pathlib.Path of the state directory, and its return value is the instance.
    pyb::object config_dict = toml_to_py(config);
    pyb::object defaults_dict = toml_to_py(defaults);
    pyb::object path = pyb::module_::import("pathlib").attr("Path")(text_to_py(state_dir.native()));
    return cls(text_to_py(plugin_name), text_to_py(instance_name), config_dict, defaults_dict,
               path);
  } catch (pyb::error_already_set& e) {
    // Any Python failure, including the ImportError and ValueError raised above, becomes an error
    // prefixed "Failed to instantiate plugin: ".
    return fail(python_error(e, "Failed to instantiate plugin: "));
  }
}

Result<std::vector<fs::path>> PluginManager::list_remote_files() {
  return with_context(storage_->list_files(storage_->remotes_dir(), "*.toml"),
                      "Failed to list remote config files");
}

Result<Remote> PluginManager::read_remote(const fs::path& file) {
  // The lossily converted, quoted file name serves both the read and the parse context messages.
  std::string quoted = debug_quoted(path_to_utf8_lossy(file));
  std::string text = QUOR_TRY(
      with_context(storage_->read_string(file), format("Failed to read remote file: {}", quoted)));
  return with_context(Remote::from_toml(text), format("Failed to parse remote config: {}", quoted));
}

Result<std::vector<Remote>> PluginManager::get_remote_configs() {
  std::vector<fs::path> files = QUOR_TRY(list_remote_files());
  std::vector<Remote> remotes;
  for (const fs::path& file : files) {
    // The first unreadable or malformed remote file fails the whole list.
    remotes.push_back(QUOR_TRY(read_remote(file)));
  }
  return remotes;
}

Result<pyb::object> PluginManager::remote_object(const Remote& remote, std::string_view role) {
  // The remote's id is the instance name, so it passes check_file_name; failures gain context
  // naming the role, remote id and plugin.
  return with_context(instantiate_plugin(remote.plugin, remote.id,
                                         detail::toml_of(remote.connection),
                                         remote_defaults(remote.vocabulary)),
                      format("Failed to instantiate {} plugin '{}' (plugin '{}')", role,
                             remote.id, remote.plugin));
}

Result<std::vector<pyb::object>> PluginManager::plan_remote_objects(std::string_view role) {
  // Plugins are loaded once up front, and any unreadable remote or failed instantiation fails the
  // whole list.
  QUOR_TRY_STATUS(load_plugins());
  std::vector<fs::path> files = QUOR_TRY(list_remote_files());
  std::vector<pyb::object> instances;
  for (const fs::path& file : files) {
    Remote remote = QUOR_TRY(read_remote(file));
    instances.push_back(QUOR_TRY(remote_object(remote, role)));
  }
  return instances;
}

namespace {

bool has_id(const pyb::object& instance, std::string_view id) {
  // The object is wrapped only to read its id; an id that is missing, not a str or not encodable
  // as UTF-8 compares unequal.
  return plugin_instance_from_py(instance)->id() == id;
}

}  // namespace

Result<std::optional<pyb::object>> PluginManager::audience_object_by_id(
    std::string_view audience_id) {
  QUOR_TRY_STATUS(load_plugins());
  // One broken remote file fails the lookup, even when another remote has the asked id.
  std::vector<Remote> remotes = QUOR_TRY(get_remote_configs());
  // The remote of that id first: usually the only plugin that has to run.
  auto named = std::find_if(remotes.begin(), remotes.end(),
                            [&](const Remote& r) { return r.id == audience_id; });
  if (named != remotes.end()) {
    // A failure to instantiate the named remote is returned as an error, unlike the failures of
    // other remotes below, which are skipped.
    pyb::object instance = QUOR_TRY(remote_object(*named, kAudience));
    if (has_id(instance, audience_id)) return std::optional<pyb::object>(std::move(instance));
  }
  // A plugin may give its instance another id: the others in order, a
  // broken one passed over (it is not the audience asked for).
  for (const Remote& remote : remotes) {
    if (remote.id == audience_id) continue;
    auto instance = remote_object(remote, kAudience);
    if (instance && has_id(*instance, audience_id)) return std::optional<pyb::object>(*instance);
  }
  // No instance reports the id: an empty optional in a successful result, not an error.
  return std::optional<pyb::object>();
}

Result<PluginInstances> PluginManager::plan_remotes() {
  std::vector<pyb::object> objects = QUOR_TRY(plan_remote_objects());
  PluginInstances instances;
  for (const pyb::object& object : objects) {
    // Each Python object becomes a PyPluginInstance holding a reference to it.
    instances.push_back(plugin_instance_from_py(object));
  }
  return instances;
}

Result<PluginInstances> PluginManager::audiences() {
  std::vector<pyb::object> objects = QUOR_TRY(plan_remote_objects(kAudience));
  PluginInstances instances;
  for (const pyb::object& object : objects) {
    instances.push_back(plugin_instance_from_py(object));
  }
  return instances;
}

Result<std::shared_ptr<PluginInstance>> PluginManager::get_audience_by_id(
    std::string_view audience_id) {
  auto found = QUOR_TRY(audience_object_by_id(audience_id));
  // No matching audience gives a null pointer inside a successful result.
  if (!found) return std::shared_ptr<PluginInstance>();
  return plugin_instance_from_py(*found);
}

PluginHostFactory python_plugin_host_factory() {
  // Each storage passed in gets its own PluginManager and therefore its own plugin cache.
  return [](std::shared_ptr<Storage> storage) -> std::shared_ptr<PluginHost> {
    return std::make_shared<PluginManager>(std::move(storage));
  };
}

}  // namespace quor::py
