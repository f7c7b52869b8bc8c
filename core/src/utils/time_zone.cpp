#include "quor/utils/time_zone.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "quor/utils/strings.hpp"

namespace quor {
namespace fs = std::filesystem;

const date::time_zone* find_time_zone(std::string_view name) {
  if (name.empty()) return nullptr;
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
