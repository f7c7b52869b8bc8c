// What `quor week` and `quor month` show of a range of days: one row per
// day with its time per value of --by, its total and its share of the
// largest day, and a footer of sums. A session running today counts up to
// `now`; a session on two trackers counts for both. Beyond five values of
// --by the smallest share one column, "(other)", so that a week still fits a
// terminal. Pure: safe from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quor/models/log.hpp"

namespace quor::front {

struct RangeTable {
  std::vector<std::string> groups;  // the values shown as columns, largest first
  // "Mon 2025-03-03", a cell per group (empty for none), the day's total.
  std::vector<std::vector<std::string>> rows;
  std::vector<double> shares;       // each day's total over the largest day's
  std::vector<std::string> footer;  // "total", a sum per group, the whole total
  // A line per session a start closed after it ran too long and that is not
  // confirmed yet (unconfirmed.hpp), by day.
  std::vector<std::string> unconfirmed;
};

// `logs` are the stored days between `first` and `last`; `by` is a field
// (title, role, subject, mode, impact), "tracker", "client" or none.
RangeTable range_table(std::span<const Log* const> logs, CivilDate first, CivilDate last,
                       const std::optional<std::string>& by, CivilDate today,
                       const ZonedInstant& now);

}  // namespace quor::front
