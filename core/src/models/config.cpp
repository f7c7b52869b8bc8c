/*
 * Reads and writes the workspace configuration: a timezone that must resolve, plus roles, each a
 * name with an optional config table. from_toml parses text and hands the table to from_table;
 * to_toml writes the same shape back; with_system_timezone builds a default from the host.
 */
#include "quor/models/config.hpp"

#include "quor/detail/toml_table_access.hpp"
#include "quor/utils/strings.hpp"
#include "quor/utils/time_zone.hpp"
#include "utils/toml_reader.hpp"
#include "utils/toml_writer.hpp"

namespace quor {
namespace {

// A role must be a table with a name; a config that is present must be a table too, and an absent
// one leaves it empty.
Result<Role> read_role(const toml::node& node) {
  if (!node.is_table()) return fail(invalid_type(node, "struct Role"));
  const auto& table = *node.as_table();
  Role role{QUOR_TRY(required_string(table, "name")), {}};
  if (const toml::node* config = table.get("config")) {
    if (!config->is_table()) return fail(invalid_type(*config, "a map"));
    role.config = detail::to_toml_table(*config->as_table());
  }
  return role;
}

}  // namespace

Config Config::with_system_timezone() {
  std::string zone = "UTC";
  auto detected = detect_system_time_zone_name();
  // Both a failed detection and an unknown detected name fall back to UTC with a warning.
  if (!detected) {
    write_to_stderr("Warning: Could not detect system timezone, defaulting to UTC\n");
  } else if (find_time_zone(*detected) == nullptr) {
    write_to_stderr(format("Warning: Could not parse detected timezone '{}', defaulting to UTC\n",
                           *detected));
  } else {
    zone = *detected;
  }
  return Config{zone, {}};
}

Result<Config> Config::from_toml(std::string_view text) {
  return from_table(QUOR_TRY(read_toml_table(text)));
}

Result<Config> Config::from_table(const TomlTable& document) {
  const toml::table& table = detail::toml_of(document);
  Config config;
  config.timezone = QUOR_TRY(required_string(table, "timezone"));
  // Unknown zones fail here rather than later.
  if (find_time_zone(config.timezone) == nullptr) {
    return fail(ErrorCode::invalid_input, format("'{}' is not a valid timezone", config.timezone));
  }
  if (const toml::node* roles = table.get("role")) {
    if (!roles->is_array()) return fail(invalid_type(*roles, "a sequence"));
    for (const auto& item : *roles->as_array()) {
      config.role.push_back(QUOR_TRY(read_role(item)));
    }
  }
  return config;
}

Result<std::string> Config::to_toml() const {
  std::string out = "timezone = " + toml_basic_string(timezone) + "\n";
  // No roles still writes an explicit empty array.
  if (role.empty()) return out + "role = []\n";
  for (const auto& r : role) {
    out += "\n[[role]]\nname = " + toml_basic_string(r.name) + "\n";
    // Every role gets a config header, even with an empty table.
    out += "\n[role.config]\n";
    for (const auto& [key, value] : detail::toml_of(r.config)) {
      out += toml_key(key.str()) + " = " + toml_inline_value(value) + "\n";
    }
  }
  return out;
}

}  // namespace quor
