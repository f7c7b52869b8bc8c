/*
 * Works out who a commit is by and when it is stamped. commit_authors takes each of the four
 * GIT_AUTHOR_* and GIT_COMMITTER_* variables from the environment. When any one is missing, it
 * reads user.name and user.email from git's configuration files, through the strict plain reader
 * or, if any file is beyond that reader, through libgit2. A field still unset gets
 * fallback_identity, computed at most once per call. commit_time reads a process-wide clock that
 * fix_commit_time fixes or frees, and signature_text stamps an identity with a time and the local
 * zone's offset.
 */
#include "history/author.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "history/config_text.hpp"
#include "quor/utils/strings.hpp"

namespace quor::history {
namespace {

// Unset and empty count alike as absent, so GIT_AUTHOR_NAME="" falls through to the configuration.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// git's configuration files in the order git reads them, later ones winning.
std::vector<std::pair<std::string, git_config_level_t>> configuration_files(
    const std::string& git_dir) {
  std::vector<std::pair<std::string, git_config_level_t>> files;
  auto add = [&files](const std::string& path, git_config_level_t level) {
    // A file that is unnamed, /dev/null or unreadable never reaches either reader; the order files
    // are added in is the order they are read, later ones winning.
    if (path.empty() || path == "/dev/null" || ::access(path.c_str(), R_OK) != 0) return;
    files.emplace_back(path, level);
  };
  if (!env("GIT_CONFIG_NOSYSTEM")) add("/etc/gitconfig", GIT_CONFIG_LEVEL_SYSTEM);
  std::optional<std::string> home = env("HOME");
  std::optional<std::string> xdg = env("XDG_CONFIG_HOME");
  // XDG_CONFIG_HOME replaces $HOME/.config rather than adding to it, just as GIT_CONFIG_GLOBAL
  // below replaces ~/.gitconfig.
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
  return files;
}

using Lookup = std::function<std::optional<std::string>(const char*)>;

// user.name and user.email from the files read plainly; none when one of
// them is beyond the strict reader.
std::optional<Lookup> plain_lookup(
    const std::vector<std::pair<std::string, git_config_level_t>>& files) {
  std::vector<ConfigEntry> all;
  for (const auto& [path, level] : files) {
    std::optional<std::vector<ConfigEntry>> entries = read_config_file(path);
    // One file the strict reader cannot take sends every file to libgit2, so the two readers'
    // values are never mixed.
    if (!entries) return std::nullopt;
    all.insert(all.end(), entries->begin(), entries->end());
  }
  std::optional<std::string> name = config_value(all, "user.name");
  std::optional<std::string> email = config_value(all, "user.email");
  return Lookup([name, email](const char* key) {
    const std::optional<std::string>& value = std::string_view(key) == "user.name" ? name : email;
    // An empty value counts as unset here as in libgit2_lookup, so both readers lead to the same
    // fallback.
    return value && !value->empty() ? value : std::nullopt;
  });
}

// The same through libgit2's full reader.
Lookup libgit2_lookup(const std::vector<std::pair<std::string, git_config_level_t>>& files) {
  git_config* raw = nullptr;
  std::shared_ptr<git_config> config;
  // If no configuration object can be made, config stays null and every lookup gives none, which
  // leaves the fallback identity.
  if (git().config_new(&raw) == 0) config.reset(raw, GitFree());
  for (const auto& [path, level] : files) {
    if (config) git().config_add_file_ondisk(config.get(), path.c_str(), level, nullptr, 0);
  }
  // The lookup holds the shared_ptr, keeping libgit2's configuration alive for as long as any copy
  // of the lookup exists.
  return [config](const char* key) -> std::optional<std::string> {
    if (!config) return std::nullopt;
    git_buf buf{};
    if (git().config_get_string_buf(&buf, config.get(), key) < 0) return std::nullopt;
    std::string value(buf.ptr, buf.size);
    git().buf_dispose(&buf);
    if (value.empty()) return std::nullopt;
    return value;
  };
}

// A function-local static, so there is one fixed time per process; empty means the real clock.
std::optional<std::time_t>& fixed_clock() {
  static std::optional<std::time_t> fixed;
  return fixed;
}

std::string user_name() {
  for (const char* name : {"LOGNAME", "USER", "LNAME", "USERNAME"}) {
    if (std::optional<std::string> user = env(name)) return *user;
  }
  // After the first non-empty variable of the list, the account name of the real user id, and
  // "user" when even that is missing.
  if (const passwd* entry = ::getpwuid(::getuid())) return entry->pw_name;
  return "user";
}

}  // namespace

Identity fallback_identity() {
  char host[256] = {};
  // Passing one byte less than the buffer leaves its last byte zero, so the name stays terminated
  // even if gethostname truncates it.
  if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') {
    // Copies the nine letters without a terminator; the zeroed buffer supplies it.
    std::string("localhost").copy(host, 9);
  }
  return {"quor", user_name() + "@" + host};
}

Authors commit_authors(const std::string& git_dir) {
  // Only when all four variables are set are the configuration files left unread.
  bool from_env = true;
  for (const char* variable : {"GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_NAME",
                               "GIT_COMMITTER_EMAIL"}) {
    from_env = from_env && env(variable).has_value();
  }
  Lookup lookup = [](const char*) { return std::optional<std::string>(); };
  if (!from_env) {
    auto files = configuration_files(git_dir);
    std::optional<Lookup> plain = plain_lookup(files);
    lookup = plain ? std::move(*plain) : libgit2_lookup(files);
  }
  // The host and the user's account are looked up only where no one is named.
  std::optional<Identity> fallback;
  // Each field is settled on its own: environment, then configuration, then fallback; author and
  // committer share user.name and user.email.
  auto pick = [&](const char* variable, const char* key, bool name) {
    if (std::optional<std::string> given = env(variable)) return *given;
    if (std::optional<std::string> set = lookup(key)) return *set;
    if (!fallback) fallback = fallback_identity();
    return name ? fallback->name : fallback->email;
  };
  return {{pick("GIT_AUTHOR_NAME", "user.name", true),
           pick("GIT_AUTHOR_EMAIL", "user.email", false)},
          {pick("GIT_COMMITTER_NAME", "user.name", true),
           pick("GIT_COMMITTER_EMAIL", "user.email", false)}};
}

std::time_t commit_time() { return fixed_clock().value_or(std::time(nullptr)); }

void fix_commit_time(std::optional<std::time_t> when) { fixed_clock() = when; }

int zone_minutes(std::time_t when) {
  struct tm local {};
  if (::localtime_r(&when, &local) == nullptr) return 0;
  // tm_gmtoff is in seconds east of UTC, so a zone of UTC+05:30 gives 330; a failed conversion
  // gives 0.
  return static_cast<int>(local.tm_gmtoff / 60);
}

// Checks both name and email: non-empty, no blank at either end, no angle bracket and no byte
// below 0x20, which covers line breaks.
bool plain_identity(const Identity& who) {
  for (const std::string* text : {&who.name, &who.email}) {
    if (text->empty() || std::isspace(static_cast<unsigned char>(text->front())) ||
        std::isspace(static_cast<unsigned char>(text->back()))) {
      return false;
    }
    for (char c : *text) {
      if (c == '<' || c == '>' || static_cast<unsigned char>(c) < 0x20) return false;
    }
  }
  return true;
}

std::string signature_text(const Identity& who, std::time_t when) {
  int zone = zone_minutes(when);
  // For example a zone of -330 gives sign '-' and 330 minutes, formatted as "-0530".
  char sign = zone < 0 ? '-' : '+';
  int minutes = zone < 0 ? -zone : zone;
  char offset[32];
  std::snprintf(offset, sizeof offset, "%c%02d%02d", sign, minutes / 60, minutes % 60);
  // For example "quor <ann@host> 1000 +0000".
  return format("{} <{}> {} {}", who.name, who.email, static_cast<long long>(when), offset);
}

}  // namespace quor::history
