// The clients of sessions and the time of a report's rows, over Log values:
// the per-session passes of the command's reports, without making a
// Python object per session. Pure computation; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quor/models/log.hpp"
#include "quor/utils/filter.hpp"

namespace quor {

// The tags another tracker gave a session (Timewarrior's tags, Watson's)
// live as its trackers of this source: "tags:meeting". They are free
// words: no plan offers them and they name no client.
inline constexpr std::string_view kTagSource = "tags";

// The session's tags: its trackers of kTagSource without the source, in
// order, each once.
std::vector<std::string> session_tags(const Session& session);

// The plans the session's qualified values (role, impact, mode, subject)
// and trackers name: "acme:engineer" and "acme:PRJ-1" name acme, a tag
// names none. Sorted, each once. A client is never stored, only named so.
std::vector<std::string> named_clients(const Session& session);

// What a row by client shows: the one client, "(several: a, b)", or absent
// for a session naming none.
std::optional<std::string> client_label(const Session& session);

enum class GroupBy { kTitle, kRole, kSubject, kMode, kImpact, kClient, kTracker, kTag, kDay,
                     kWeek, kMonth };
std::optional<GroupBy> group_by_from_name(std::string_view name);

struct Groups {
  // Seconds per row; the absent key is the row of sessions without a value.
  std::unordered_map<std::optional<std::string>, std::int64_t> rows;
  std::int64_t total = 0;  // every counted session once
};

// The closed sessions every filter passes (with a filter, one that ends
// before it starts is not counted), each counted in its rows: a day's "YYYY-MM-DD",
// its ISO week "YYYY-Www" or month "YYYY-MM", its value of a field (title,
// role, subject, mode, impact), its client label, each of its trackers
// once, or each of its tags once (absent without any). A session's time is whole seconds,
// 0 when it ends before it starts.
Groups group_seconds(std::span<const Log* const> logs, std::span<const Filter> filters,
                     GroupBy by);

// One session's part of group_seconds: its rows (each once) and seconds, or
// nothing when a filter leaves it out or it is still open. Pricing walks
// sessions one by one, each at its own rate.
struct SessionRows {
  std::vector<std::optional<std::string>> rows;
  std::int64_t seconds = 0;
};
std::optional<SessionRows> session_rows(const Log& log, const Session& session,
                                        std::span<const Filter> filters, GroupBy by);

}  // namespace quor
