// The ledger's configuration (config.toml): its time zone and its roles.
//
// File layout, in this key order:
//   timezone = "Europe/London"
//   role = []                    # or one [[role]] table per role:
//   [[role]]
//   name = "dev"
//   [role.config]
//   key = value
// Other keys are ignored on reading and dropped on writing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quor/utils/error.hpp"
#include "quor/utils/toml_table.hpp"

namespace quor {

struct Role {
  std::string name;
  TomlTable config;  // free-form settings; iteration order unspecified

  friend bool operator==(const Role& a, const Role& b) {
    return a.name == b.name && a.config == b.config;
  }
};

struct Config {
  std::string timezone;  // a name the IANA database knows
  std::vector<Role> role;

  // The system's zone (UTC with a warning on standard error when it cannot
  // be detected or is unknown) and no roles.
  static Config with_system_timezone();
  static Result<Config> from_toml(std::string_view text);
  // Reads a parsed document; shared by from_toml and Python dictionaries.
  static Result<Config> from_table(const TomlTable& document);
  Result<std::string> to_toml() const;

  friend bool operator==(const Config&, const Config&) = default;
};

}  // namespace quor
