#include "quor/utils/time_zone.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

#include "quor/utils/strings.hpp"
#include "utils/tzif.hpp"

namespace quor {
namespace fs = std::filesystem;
using std::chrono::seconds;

namespace {

constexpr std::string_view kZoneDirectory = "/usr/share/zoneinfo/";
// No zone file comes near this; a larger file is not one.
constexpr off_t kMaxZoneFile = 1 << 20;

const date::sys_seconds kBeginning{date::sys_days{date::year::min() / date::January / 1}};
const date::sys_seconds kEnd{date::sys_days{date::year::max() / date::December / 31}};

// Names as the tz database writes them ("America/Argentina/Buenos_Aires",
// "Etc/GMT+5"): no empty, dot or absolute parts, so a name never leaves the
// zone directory; the directory's other files are no zones.
bool is_zone_name(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  size_t from = 0;
  while (from <= name.size()) {
    size_t end = std::min(name.find('/', from), name.size());
    std::string_view part = name.substr(from, end - from);
    bool plain = std::all_of(part.begin(), part.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '+';
    });
    if (part.empty() || !plain || part.starts_with("posix") || part == "right" ||
        part == "Factory") {
      return false;
    }
    from = end + 1;
  }
  return true;
}

std::optional<std::string> read_zone_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxZoneFile) {
    std::string buffer(static_cast<size_t>(st.st_size), '\0');
    ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got == st.st_size) bytes = std::move(buffer);
  }
  ::close(fd);
  return bytes;
}

// The directory holds tables and notes beside the zones ("leapseconds").
bool is_tzif_file(const fs::path& path) {
  char magic[4] = {};
  std::ifstream in(path, std::ios::binary);
  return in.read(magic, sizeof magic) && std::string_view(magic, sizeof magic) == "TZif";
}

std::unique_ptr<const TimeZone> load_zone(std::string_view name) {
  std::string path = std::string(kZoneDirectory) + std::string(name);
  std::optional<std::string> bytes = read_zone_file(path);
  if (!bytes) return nullptr;
  Result<ZoneRules> rules = tzif::parse(*bytes);
  if (!rules) return nullptr;
  return std::make_unique<const TimeZone>(std::string(name), std::move(*rules));
}

date::sys_info period(date::sys_seconds begin, date::sys_seconds end, const LocalTimeType& type) {
  // The date library marks summer time with a one-minute save.
  return date::sys_info{begin, end, type.offset, std::chrono::minutes{type.is_dst ? 1 : 0},
                        type.abbrev};
}

}  // namespace

TimeZone::TimeZone(std::string name, ZoneRules rules)
    : name_(std::move(name)), rules_(std::move(rules)) {}

date::sys_info TimeZone::info_at(date::sys_seconds at) const {
  const auto& times = rules_.transitions;
  size_t next = static_cast<size_t>(std::upper_bound(times.begin(), times.end(), at) - times.begin());
  if (next == times.size() && rules_.footer && rules_.footer->daylight) return rule_period(at);
  return table_period(next);
}

// The period that ends at transition `next` (or never, past the last).
date::sys_info TimeZone::table_period(size_t next) const {
  const auto& times = rules_.transitions;
  const LocalTimeType& type = next == 0 ? rules_.types[0] : rules_.types[rules_.type_of[next - 1]];
  return period(next == 0 ? kBeginning : times[next - 1], next < times.size() ? times[next] : kEnd,
                type);
}

// A period after the last transition, from the file's POSIX rule.
date::sys_info TimeZone::rule_period(date::sys_seconds at) const {
  const PosixZone& rule = *rules_.footer;
  int year = static_cast<int>(date::year_month_day{date::floor<date::days>(at)}.year());
  // A change may fall a week from its year's edges (times up to 167 hours):
  // the changes of the years around `at` hold the ones on either side of it.
  std::vector<std::pair<date::sys_seconds, bool>> changes;
  for (int y = year - 2; y <= year + 2; ++y) {
    for (const auto& change : tzif::posix_changes(rule, y)) changes.push_back(change);
  }
  // At a tie (summer time all year), the start wins.
  std::sort(changes.begin(), changes.end());
  auto after = std::upper_bound(changes.begin(), changes.end(), at,
                                [](date::sys_seconds t, const auto& c) { return t < c.first; });
  auto last = rules_.transitions.empty() ? kBeginning : rules_.transitions.back();
  if (after == changes.begin()) return period(last, after->first, rule.standard);
  auto from = std::prev(after);
  date::sys_seconds end = after == changes.end() ? kEnd : after->first;
  return period(std::max(from->first, last), end, from->second ? *rule.daylight : rule.standard);
}

date::local_info TimeZone::local_info_at(date::local_seconds at) const {
  // Offsets stay within a day of UTC: the periods that may hold `at` are
  // those met in the two days around it read as UTC.
  const seconds reach = std::chrono::hours{26};
  const date::sys_seconds as_utc{at.time_since_epoch()};
  std::vector<date::sys_info> near;
  for (date::sys_info p = info_at(as_utc - reach);; p = info_at(p.end)) {
    near.push_back(p);
    if (p.end > as_utc + reach || p.end >= kEnd) break;
  }
  auto instant_in = [&](const date::sys_info& p) { return as_utc - p.offset; };
  date::local_info out{};
  int found = 0;
  for (const date::sys_info& p : near) {
    if (p.begin <= instant_in(p) && instant_in(p) < p.end) (found++ == 0 ? out.first : out.second) = p;
  }
  if (found > 0) {
    out.result = found == 2 ? date::local_info::ambiguous : date::local_info::unique;
    return out;
  }
  // In a gap: read with the offset of the period after it, the time falls
  // before that period begins.
  for (size_t i = 1; i < near.size(); ++i) {
    if (instant_in(near[i]) < near[i].begin) {
      return date::local_info{date::local_info::nonexistent, near[i - 1], near[i]};
    }
  }
  return date::local_info{date::local_info::unique, info_at(as_utc), {}};
}

const TimeZone* find_time_zone(std::string_view name) {
  if (!is_zone_name(name)) return nullptr;
  // Never destroyed: zones are handed out for the life of the process.
  static auto* zones = new std::map<std::string, std::unique_ptr<const TimeZone>, std::less<>>();
  static std::mutex* lock = new std::mutex();
  std::lock_guard<std::mutex> hold(*lock);
  if (auto found = zones->find(name); found != zones->end()) return found->second.get();
  std::unique_ptr<const TimeZone> zone = load_zone(name);
  if (zone == nullptr) return nullptr;
  return zones->emplace(std::string(name), std::move(zone)).first->second.get();
}

const std::vector<std::string>& zone_names() {
  static const std::vector<std::string>* const names = [] {
    auto* found = new std::vector<std::string>();
    std::error_code ec;
    fs::recursive_directory_iterator walk(kZoneDirectory, ec), end;
    for (; !ec && walk != end; walk.increment(ec)) {
      std::string name = walk->path().lexically_relative(kZoneDirectory).string();
      if (!is_zone_name(name)) {
        if (walk->is_directory(ec)) walk.disable_recursion_pending();
      } else if (walk->is_regular_file(ec) && is_tzif_file(walk->path())) {
        found->push_back(std::move(name));
      }
    }
    std::sort(found->begin(), found->end());
    return found;
  }();
  return *names;
}

Result<const TimeZone*> time_zone_by_name(std::string_view name) {
  const TimeZone* zone = find_time_zone(name);
  if (zone == nullptr) {
    return fail(ErrorCode::invalid_input, format("'{}' is not a valid timezone", name));
  }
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
