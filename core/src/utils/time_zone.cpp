#include "quor/utils/time_zone.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

#include "quor/utils/strings.hpp"

// The complete types behind time_zone's members, which its constructor by
// name needs.
#include <date/tz_private.h>

namespace quor {
namespace fs = std::filesystem;

namespace {

constexpr const char* kZoneInfoDir = "/usr/share/zoneinfo";

// A name that can only denote a file below the zone directory: components of
// letters, digits, '_', '-' and '+', none of them "." or "..", and none of
// the directories of variant databases (leap-second "right/", "posix/").
bool plain_zone_name(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.back() == '/') return false;
  if (name.starts_with("right/") || name.starts_with("posix/")) return false;
  char previous = '/';
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '+' || c == '/';
    if (!ok || (c == '/' && previous == '/')) return false;
    previous = c;
  }
  return true;
}

bool is_tzif_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  return in.read(magic, 4) && std::string_view(magic, 4) == "TZif";
}

// Zones made one by one from their own files. Opening a ledger needs only its
// own zone, and the date library's first lookup scans the whole database
// (several milliseconds) to answer it. Each zone lives as long as the
// process, so its address is as stable as the database's own.
const date::time_zone* single_zone(std::string_view name) {
  static std::mutex mutex;
  static auto* zones = new std::map<std::string, std::unique_ptr<date::time_zone>, std::less<>>();
  std::lock_guard lock(mutex);
  if (auto it = zones->find(name); it != zones->end()) return it->second.get();
  std::string key(name);
  if (!is_tzif_file(std::string(kZoneInfoDir) + "/" + key)) return nullptr;
  auto zone = std::make_unique<date::time_zone>(key, date::detail::undocumented{});
  try {
    zone->get_info(date::sys_seconds{});  // loads the file now, so a bad one is found here
  } catch (const std::exception&) {
    return nullptr;
  }
  return zones->emplace(std::move(key), std::move(zone)).first->second.get();
}

}  // namespace

const date::time_zone* find_time_zone(std::string_view name) {
  if (name.empty()) return nullptr;
  // The library reads zones from kZoneInfoDir, except on uclibc builds.
  static const bool own_dir = !fs::exists(std::string(kZoneInfoDir) + "/uclibc");
  if (own_dir && plain_zone_name(name)) {
    if (const date::time_zone* zone = single_zone(name)) return zone;
  }
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    return nullptr;
  }
}

Result<const date::time_zone*> time_zone_by_name(std::string_view name) {
  const date::time_zone* zone = find_time_zone(name);
  if (zone == nullptr) return fail(format("'{}' is not a valid timezone", name));
  return zone;
}

std::optional<std::string> detect_system_time_zone_name() {
  if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
    std::string name = tz[0] == ':' ? tz + 1 : tz;
    if (!name.empty()) return name;
  }
  std::ifstream etc_timezone("/etc/timezone");
  std::string line;
  if (etc_timezone && std::getline(etc_timezone, line) && !line.empty()) return line;
  std::error_code ec;
  fs::path target = fs::read_symlink("/etc/localtime", ec);
  if (!ec) {
    std::string text = target.string();
    auto pos = text.find("zoneinfo/");
    if (pos != std::string::npos) return text.substr(pos + 9);
  }
  return std::nullopt;
}

}  // namespace quor
