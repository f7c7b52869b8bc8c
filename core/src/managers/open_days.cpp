#include "managers/open_days.hpp"

#include <time.h>

#include "managers/open_days_cache.hpp"
#include "storage/log_names.hpp"
#include "storage/read_file.hpp"

namespace quor {

bool may_hold_open(std::string_view text) {
  int starts = 0;
  int ends = 0;
  while (!text.empty()) {
    size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // Most lines are comments, tables and other keys: passed on their first letter.
    if (line.empty() || (line.front() != 's' && line.front() != 'e')) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = line.substr(0, eq);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
    starts += key == "start";
    ends += key == "end";
  }
  return ends < starts;
}

// Each day costs one stat in the logs folder, opened once; only a day that
// is new or changed since its answer was cached, or that may hold an open
// session, is opened and read, into one reused buffer.
std::vector<MaybeOpenDay> days_maybe_open(const std::filesystem::path& logs_folder,
                                          CivilDate first, CivilDate last,
                                          const OpenDaysCacheUse& cache) {
  std::vector<MaybeOpenDay> found;
  if (first > last) return found;
  FolderReader folder(logs_folder);
  std::optional<OpenDaysCache> answers;
  if (cache.folder) {
    if (auto canonical = folder.canonical_path()) answers.emplace(*cache.folder, *canonical);
  }
  std::string text;
  for (CivilDate d = first; d <= last; d = d.add_days(1)) {
    std::string name = log_file_name(d);
    auto st = folder.stat_if_present(name);
    if (!st || !*st || !S_ISREG((*st)->st_mode)) continue;
    DayFileStat stat = DayFileStat::of(**st);
    std::optional<bool> known = answers ? answers->lookup(d, stat) : std::nullopt;
    if (known && !*known) {
      answers->keep(d, stat, false, cache.now_ns);
      continue;
    }
    auto read = folder.read_if_present(name, text, static_cast<size_t>(stat.size));
    if (!read || !*read) continue;
    bool maybe = may_hold_open(text);
    if (answers) answers->keep(d, stat, maybe, cache.now_ns);
    if (maybe) found.push_back({d, text});
  }
  if (answers) answers->save();
  return found;
}

std::int64_t wall_clock_ns() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace quor
