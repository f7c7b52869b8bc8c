/*
 * Reads the stored days of a date range. When reading the whole range at once fails, each listed
 * day is read alone, so the days that read are kept and each day that does not is recorded with
 * its message. incomplete turns those records into the failure that a range command ends with.
 * pointers gives pointer views of the read logs.
 */
#include "range_days.hpp"

#include <iterator>

#include "quor/front/exit_status.hpp"

namespace quor::front {

Result<RangeDays> read_range_days(const Workspace& ws, std::optional<CivilDate> first,
                                  std::optional<CivilDate> last) {
  const LogManager& manager = *ws.log_manager();
  auto all = manager.get_logs_between(first, last);
  if (all) return RangeDays{std::move(*all), {}};
  // Some day does not read: they are read one by one to find it.
  auto dates = manager.list_logs();
  // Only a failure to list the folder is an error here; a single failing day is recorded and
  // reading goes on.
  if (!dates) return std::unexpected(dates.error());
  RangeDays days;
  for (CivilDate day : *dates) {
    // The listing covers every stored day, so it is filtered to the range, with each absent bound
    // left open.
    if ((first && day < *first) || (last && day > *last)) continue;
    auto one = manager.get_logs_between(day, day);
    if (one) {
      std::move(one->begin(), one->end(), std::back_inserter(days.logs));
    } else {
      days.unreadable.emplace_back(day, failure_of(one.error()).message);
    }
  }
  return days;
}

Failure incomplete(const std::vector<std::pair<CivilDate, std::string>>& days) {
  std::string named;
  for (const auto& [day, why] : days) {
    // Days are joined with "; " in the order they were listed.
    named += (named.empty() ? "" : "; ") + day.to_string() + " (" + why + ")";
  }
  bool several = days.size() > 1;
  return Failure{"left out " + std::to_string(days.size()) +
                     (several ? " days that do" : " day that does") +
                     " not read, so the above is incomplete: " + named,
                 static_cast<int>(exit_status(ErrorCode::invalid_input)),
                 ErrorCode::invalid_input};
}

// The pointers stay valid only while logs is alive and not resized.
std::vector<const Log*> pointers(const std::vector<Log>& logs) {
  std::vector<const Log*> out;
  out.reserve(logs.size());
  for (const Log& log : logs) out.push_back(&log);
  return out;
}

}  // namespace quor::front
