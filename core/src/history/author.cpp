#include "history/author.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

namespace quor::history {
namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// git's configuration files in the order git reads them, later ones winning.
Owned<git_config> configuration(const std::string& git_dir) {
  git_config* raw = nullptr;
  if (git().config_new(&raw) < 0) return nullptr;
  Owned<git_config> config(raw);
  auto add = [&config](const std::string& path, git_config_level_t level) {
    if (path.empty() || path == "/dev/null" || ::access(path.c_str(), R_OK) != 0) return;
    git().config_add_file_ondisk(config.get(), path.c_str(), level, nullptr, 0);
  };
  if (!env("GIT_CONFIG_NOSYSTEM")) add("/etc/gitconfig", GIT_CONFIG_LEVEL_SYSTEM);
  std::optional<std::string> home = env("HOME");
  std::optional<std::string> xdg = env("XDG_CONFIG_HOME");
  if (xdg) {
    add(*xdg + "/git/config", GIT_CONFIG_LEVEL_XDG);
  } else if (home) {
    add(*home + "/.config/git/config", GIT_CONFIG_LEVEL_XDG);
  }
  if (std::optional<std::string> global = env("GIT_CONFIG_GLOBAL")) {
    add(*global, GIT_CONFIG_LEVEL_GLOBAL);
  } else if (home) {
    add(*home + "/.gitconfig", GIT_CONFIG_LEVEL_GLOBAL);
  }
  add(git_dir + "/config", GIT_CONFIG_LEVEL_LOCAL);
  return config;
}

std::optional<std::string> setting(git_config* config, const char* name) {
  if (config == nullptr) return std::nullopt;
  git_buf buf{};
  if (git().config_get_string_buf(&buf, config, name) < 0) return std::nullopt;
  std::string value(buf.ptr, buf.size);
  git().buf_dispose(&buf);
  if (value.empty()) return std::nullopt;
  return value;
}

std::string user_name() {
  for (const char* name : {"LOGNAME", "USER", "LNAME", "USERNAME"}) {
    if (std::optional<std::string> user = env(name)) return *user;
  }
  if (const passwd* entry = ::getpwuid(::getuid())) return entry->pw_name;
  return "user";
}

}  // namespace

Identity fallback_identity() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') {
    std::string("localhost").copy(host, 9);
  }
  return {"quor", user_name() + "@" + host};
}

Authors commit_authors(const std::string& git_dir) {
  Owned<git_config> config = configuration(git_dir);
  Identity fallback = fallback_identity();
  auto pick = [&](const char* variable, const char* key, const std::string& otherwise) {
    if (std::optional<std::string> given = env(variable)) return *given;
    return setting(config.get(), key).value_or(otherwise);
  };
  return {{pick("GIT_AUTHOR_NAME", "user.name", fallback.name),
           pick("GIT_AUTHOR_EMAIL", "user.email", fallback.email)},
          {pick("GIT_COMMITTER_NAME", "user.name", fallback.name),
           pick("GIT_COMMITTER_EMAIL", "user.email", fallback.email)}};
}

}  // namespace quor::history
