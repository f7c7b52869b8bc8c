// Config and Role: the ledger's configuration as Python values.
#include "python/registry.hpp"
#include "python/toml_convert.hpp"
#include "quor/models/config.hpp"
#include "quor/utils/strings.hpp"

namespace quor::py {

// from_dict turns the dict into a TOML table and builds the Config from it. A failure of
// Config::from_table surfaces as ValueError.
void register_config(ModuleBuilder& models) {
  auto config = make_class<Config>("Config", "The ledger's configuration.", false);
  def_classmethod(config,
                  "from_dict($cls, dict)\n--\n\nBuild a Config from a dict shaped like "
                  "config.toml (\"timezone\", optional \"role\" list).",
                  [](pyb::handle, const Args& a) -> pyb::object {
                    pyb::dict d = to_dict(a[0], "dict");
                    TomlTable table = detail::to_toml_table(dict_to_toml(d));
                    return pyb::cast(unwrap(Config::from_table(table), PyExc_ValueError));
                  });
  config.def_property_readonly("timezone",
                               [](const Config& c) { return zone_info(c.timezone); });
  config.def_property_readonly("roles", [](const Config& c) {
    pyb::list out;
    // Each access builds a new list, so changing the returned list does not change the Config.
    for (const auto& r : c.role) out.append(pyb::cast(r));
    return out;
  });
  config.def("__repr__", [](const Config& c) {
    // Shows how many roles there are, not their names, e.g. "roles=2".
    return format("Config(timezone={}, roles={})", c.timezone, c.role.size());
  });
  models.add("Config", config);

  auto role = make_class<Role>("Role", "A configured role with free-form settings.", false);
  role.def_property_readonly("name", [](const Role& r) { return r.name; });
  role.def_property_readonly("config", [](const Role& r) -> pyb::object {
    pyb::object out = toml_to_py(detail::toml_of(r.config));
    // The role config is expected to convert to a dict. Any other result raises an internal error
    // rather than being returned.
    if (!PyDict_Check(out.ptr())) raise_internal("Failed to convert config to Python");
    return out;
  });
  role.def("__repr__", [](const Role& r) { return format("Role(name={})", r.name); });
  models.add("Role", role);
}

}  // namespace quor::py
