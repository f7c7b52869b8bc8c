// Totals session time across logs, grouped by the values of the filtered
// fields: the engine behind reports such as "time per role this month".
// Pure computation over Log values; safe from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "quor/models/log.hpp"
#include "quor/utils/civil_date.hpp"
#include "quor/utils/filter.hpp"
#include "quor/utils/zoned_instant.hpp"

namespace quor {

using QueryKey = std::vector<std::string>;

struct QueryKeyHash {
  size_t operator()(const QueryKey& key) const;
};

// Key: a selected session's values of the filters' fields, in filter order.
using QueryResult = std::unordered_map<QueryKey, Nanos, QueryKeyHash>;

// Visits the logs dated within [from, to] (each bound inclusive and
// optional), selects the sessions every filter matches, and sums end - start
// per key. Running sessions and sessions ending before they start add
// nothing and create no key.
QueryResult query_sessions(std::span<const Log> logs, std::span<const Filter> filters,
                           std::optional<CivilDate> from, std::optional<CivilDate> to);
// The same over logs held elsewhere (none may be null), without copying them.
QueryResult query_sessions(std::span<const Log* const> logs, std::span<const Filter> filters,
                           std::optional<CivilDate> from, std::optional<CivilDate> to);

}  // namespace quor
