// Names of the whole-file writer's temporaries and the sweep of the ones a
// killed writer left (storage/temporaries.hpp).
#include "storage/temporaries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>

#include "quor/utils/strings.hpp"

namespace quor {
namespace fs = std::filesystem;
namespace {

// The writer's process id of a temporary sibling's name, if it is one.
std::optional<pid_t> temporary_owner(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || !name.ends_with(".tmp")) return std::nullopt;
  name.remove_prefix(prefix.size());
  name.remove_suffix(4);
  size_t dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + dash, pid);
  if (ec != std::errc() || end != name.data() + dash || pid <= 0) return std::nullopt;
  return pid;
}

bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// The prefix of a temporary sibling's name (".<target>."), or nothing.
std::optional<std::string_view> prefix_of_temporary(std::string_view name) {
  if (!name.starts_with('.') || !name.ends_with(".tmp")) return std::nullopt;
  size_t dot = name.substr(0, name.size() - 4).rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(0, dot + 1);
}

}  // namespace

std::string temporary_prefix(const fs::path& target) {
  // Appended piece by piece: GCC 12 reports a false -Wrestrict at -O3 for
  // "." + name + ".".
  std::string name = target.filename().string();
  std::string prefix;
  prefix.reserve(name.size() + 2);
  prefix += '.';
  prefix += name;
  prefix += '.';
  return prefix;
}

fs::path temporary_sibling(const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  return target.parent_path() /
         format("{}{}-{}.tmp", temporary_prefix(target), ::getpid(), counter++);
}

void remove_stale_temporaries(const fs::path& dir, const std::set<std::string>& prefixes) {
  // readdir, not std::filesystem: a log folder holds a file per day, and
  // only a name's prefix is looked at.
  DIR* handle = ::opendir(dir.empty() ? "." : dir.c_str());
  if (handle == nullptr) return;
  while (const dirent* entry = ::readdir(handle)) {
    auto prefix = prefix_of_temporary(entry->d_name);
    if (!prefix || (!prefixes.empty() && !prefixes.contains(std::string(*prefix)))) continue;
    auto owner = temporary_owner(entry->d_name, *prefix);
    if (owner && *owner != ::getpid() && process_gone(*owner)) {
      ::unlinkat(::dirfd(handle), entry->d_name, 0);
    }
  }
  ::closedir(handle);
}

bool unnamed_unsupported(int err) {
  return err == EOPNOTSUPP || err == EISDIR || err == EINVAL || err == ENOENT ||
         err == ENOTDIR || err == EPERM || err == EXDEV;
}

}  // namespace quor
