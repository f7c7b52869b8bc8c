// Finding the days that may hold a session left open (the forgotten-session
// check at every start and stop) in a logs folder on disk, with the cache of
// each unchanged day's answer (open_days_cache.hpp). Internal to core/src.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quor/utils/civil_date.hpp"

namespace quor {

// Whether a log text has fewer lines keyed "end" than keyed "start": the
// quick test for a day that may hold an open session, without parsing it.
bool may_hold_open(std::string_view text);

// A day whose file may hold an open session, and the file's text.
struct MaybeOpenDay {
  CivilDate date;
  std::string text;
};

// Where the answers are cached (nullopt: not cached) and the wall-clock
// time of the check, which decides which answers may be kept.
struct OpenDaysCacheUse {
  std::optional<std::filesystem::path> folder;
  std::int64_t now_ns = 0;
};

// The days of [first, last] whose file in `logs_folder` may hold an open
// session, in date order. A day without a file, or whose file is not a
// regular file or cannot be read, is passed over.
std::vector<MaybeOpenDay> days_maybe_open(const std::filesystem::path& logs_folder,
                                          CivilDate first, CivilDate last,
                                          const OpenDaysCacheUse& cache);

// The wall-clock time now, in nanoseconds since 1970.
std::int64_t wall_clock_ns();

}  // namespace quor
