// Loading many day logs at once (LogManager::get_logs_parallel): the files
// are read and parsed on all cores when the storage allows reads from
// several threads, with the results, errors and order of get_logs.
#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <thread>

#include "quor/managers/log_manager.hpp"
#include "quor/storage/file_system_storage.hpp"
#include "quor/utils/strings.hpp"
#include "managers/open_days.hpp"
#include "managers/open_days_cache.hpp"

namespace quor {
namespace {

// A thread pays for itself past a few dozen files (starting one costs about
// as much as reading and parsing twenty).
constexpr size_t kFilesPerThread = 32;

size_t thread_count(size_t files) {
  size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::min(cores, files / kFilesPerThread);
}

// The logs of the dates whose files exist, read by `threads` threads; the
// other slots stay empty.
std::vector<std::optional<Result<Log>>> load_all(const LogManager& manager,
                                                 const std::vector<CivilDate>& dates,
                                                 size_t threads) {
  std::vector<std::optional<Result<Log>>> loaded(dates.size());
  std::atomic<size_t> next{0};
  std::exception_ptr failure;
  std::atomic_flag failed;
  auto work = [&] {
    try {
      for (size_t i; (i = next.fetch_add(1)) < dates.size();) {
        if (manager.log_exists(dates[i])) loaded[i] = manager.load_log_file(dates[i]);
      }
    } catch (...) {
      if (!failed.test_and_set()) failure = std::current_exception();
      next = dates.size();
    }
  };
  {
    std::vector<std::jthread> pool;
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
  }
  if (failure) std::rethrow_exception(failure);
  return loaded;
}

// Probing a day costs one stat; listing costs a stat per file of the whole
// history. Up to about this many days, probing the range is the cheaper.
constexpr int kMaxProbedDays = 400;

std::vector<CivilDate> in_range(const std::vector<CivilDate>& dates, std::optional<CivilDate> first,
                                std::optional<CivilDate> last) {
  std::vector<CivilDate> out;
  for (CivilDate d : dates) {
    if ((!first || d >= *first) && (!last || d <= *last)) out.push_back(d);
  }
  return out;
}

}  // namespace

// Runs at every start and stop over some ninety days: on the file system
// each unchanged day costs one stat (days_maybe_open), and only a day that
// may hold an open session is checked for UTF-8 and parsed. A day that
// cannot be read is passed over.
Result<std::vector<Log>> LogManager::get_unclosed_logs(CivilDate first, CivilDate last) const {
  std::vector<Log> logs;
  auto keep_open = [&](CivilDate d, std::string_view text) {
    auto log = parse_log_text(d, text);
    if (log && !log->is_closed()) logs.push_back(std::move(*log));
  };
  if (dynamic_cast<FileSystemStorage*>(storage_.get()) != nullptr) {
    OpenDaysCacheUse cache{.folder = OpenDaysCache::default_folder(), .now_ns = wall_clock_ns()};
    for (const MaybeOpenDay& day :
         days_maybe_open(log_file_path(first).parent_path(), first, last, cache)) {
      if (is_valid_utf8(day.text)) keep_open(day.date, day.text);
    }
    return logs;
  }
  for (CivilDate d = first; d <= last; d = d.add_days(1)) {
    if (!log_exists(d)) continue;
    auto read = read_log_raw(d);
    if (read && may_hold_open(*read)) keep_open(d, *read);
  }
  return logs;
}

Result<std::vector<Log>> LogManager::get_logs_between(std::optional<CivilDate> first,
                                                      std::optional<CivilDate> last) const {
  if (first && last && *first > *last) return std::vector<Log>{};
  std::vector<CivilDate> dates;
  if (first && last && (last->days() - first->days()).count() < kMaxProbedDays) {
    for (CivilDate d = *first; d <= *last; d = d.add_days(1)) dates.push_back(d);
  } else {
    dates = in_range(QUOR_TRY(list_logs()), first, last);
  }
  size_t threads = storage_->supports_concurrent_reads() ? thread_count(dates.size()) : 1;
  auto loaded = load_all(*this, dates, std::max<size_t>(threads, 1));
  std::vector<Log> logs;
  logs.reserve(dates.size());
  for (auto& slot : loaded) {
    if (!slot) continue;  // no file for that day
    if (!*slot) return fail(std::move(slot->error()));
    logs.push_back(std::move(**slot));
  }
  return logs;
}

Result<std::vector<Log>> LogManager::get_logs_parallel(const std::vector<CivilDate>& dates) const {
  size_t threads = storage_->supports_concurrent_reads() ? thread_count(dates.size()) : 1;
  if (threads < 2) return get_logs(dates);
  auto loaded = load_all(*this, dates, threads);
  std::vector<Log> logs;
  logs.reserve(dates.size());
  // A missing file goes through get_log, whose carry-over into today may
  // rewrite other files: every later date is then read afresh, in order.
  bool read_afresh = false;
  for (size_t i = 0; i < dates.size(); ++i) {
    if (read_afresh || !loaded[i]) {
      logs.push_back(QUOR_TRY(get_log(dates[i])));
      read_afresh = true;
      continue;
    }
    if (!*loaded[i]) return fail(std::move(loaded[i]->error()));
    logs.push_back(std::move(**loaded[i]));
  }
  return logs;
}

}  // namespace quor
