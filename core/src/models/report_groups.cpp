/*
 * Sums the seconds of closed sessions into report rows, keyed by a chosen grouping.
 * `group_seconds` walks every session of every log and asks `session_rows` whether the session
 * counts, under which keys and for how many seconds. The total adds each counted session once, but
 * a session with several tags or trackers adds its full seconds to each of its rows, so the rows
 * can sum to more than the total. Clients are the source prefixes before `:` in qualified values,
 * with the tag source left out.
 */
#include "quor/models/report_groups.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace quor {
namespace {

void add_client(std::vector<std::string>& found, const std::optional<std::string>& value) {
  if (!value) return;
  size_t colon = value->find(':');
  // A value with no colon, or with an empty prefix, names no client. `s:x` names client `s`.
  if (colon == std::string::npos || colon == 0) return;
  std::string source = value->substr(0, colon);
  if (source != kTagSource) found.push_back(std::move(source));
}

std::vector<std::optional<std::string>> each_once(const std::vector<std::string>& values) {
  std::vector<std::optional<std::string>> keys;
  for (const std::string& value : values) {
    if (std::find(keys.begin(), keys.end(), value) == keys.end()) keys.emplace_back(value);
  }
  // A session with no values still gets one key, an absent one, so it lands in a row instead of
  // being dropped.
  if (keys.empty()) keys.emplace_back(std::nullopt);
  return keys;
}

// "YYYY-Www" of the ISO week holding `day`: the week's Thursday gives its year.
std::string iso_week(const CivilDate& day) {
  unsigned weekday = date::weekday(day.days()).iso_encoding();  // Monday 1 .. Sunday 7
  // Monday moves forward three days and Sunday moves back three days to the Thursday of the same
  // week. A day near the turn of the year therefore takes the year of its Thursday.
  CivilDate thursday = day.add_days(4 - static_cast<int>(weekday));
  auto january_first = date::sys_days(date::year{thursday.year()} / 1 / 1);
  // A Thursday on January 1 gives week 1, and a Thursday on January 8 gives week 2.
  auto week = (thursday.days() - january_first).count() / 7 + 1;
  char text[32];
  std::snprintf(text, sizeof text, "%04d-W%02d", thursday.year(), static_cast<int>(week));
  return text;
}

std::vector<std::optional<std::string>> row_keys(const Log& log, const Session& session,
                                                 GroupBy by) {
  switch (by) {
    case GroupBy::kDay:
      return {log.date().to_string()};
    case GroupBy::kWeek:
      return {iso_week(log.date())};
    case GroupBy::kMonth:
      // The first seven characters of the date text give the year and month.
      return {log.date().to_string().substr(0, 7)};
    case GroupBy::kClient:
      return {client_label(session)};
    case GroupBy::kTag:
      return each_once(session_tags(session));
    case GroupBy::kTitle:
      return {session.title};
    case GroupBy::kRole:
      return {session.role};
    case GroupBy::kSubject:
      return {session.subject};
    case GroupBy::kMode:
      return {session.mode};
    case GroupBy::kImpact:
      return {session.impact};
    case GroupBy::kTracker:
      break;
  }
  // `kTracker` breaks out of the switch to here, so a session is listed once under each distinct
  // tracker.
  return each_once(session.trackers);
}

bool counted(const Session& session, std::span<const Filter> filters) {
  if (session.is_open()) return false;
  // With no filters, a closed session counts even when it ends before it starts. `whole_seconds`
  // then gives it zero.
  if (filters.empty()) return true;
  // As the core's query selects: a session ending before its start makes no total.
  return *session.end >= session.start &&
         std::all_of(filters.begin(), filters.end(),
                     [&](const Filter& f) { return f.matches(session); });
}

std::int64_t whole_seconds(const Session& session) {
  auto length = session.end->instant() - session.start.instant();
  // Zero and negative lengths give zero. Other lengths are truncated to whole seconds, so 90.9 s
  // gives 90.
  if (length <= Nanos::zero()) return 0;
  return std::chrono::duration_cast<std::chrono::seconds>(length).count();
}

}  // namespace

std::vector<std::string> session_tags(const Session& session) {
  std::vector<std::string> tags;
  for (const std::string& tracker : session.trackers) {
    // Only trackers of the form `<tag source>:<tag>`, with a non-empty tag, are tags. Duplicates
    // are dropped and first-seen order is kept.
    if (tracker.size() <= kTagSource.size() || !tracker.starts_with(kTagSource) ||
        tracker[kTagSource.size()] != ':') {
      continue;
    }
    std::string tag = tracker.substr(kTagSource.size() + 1);
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
  }
  return tags;
}

std::vector<std::string> named_clients(const Session& session) {
  std::vector<std::string> found;
  for (const auto* value : {&session.role, &session.impact, &session.mode, &session.subject}) {
    add_client(found, *value);
  }
  for (const std::string& tracker : session.trackers) add_client(found, tracker);
  // Sorting and removing duplicates makes the label independent of which field named each client.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

std::optional<std::string> client_label(const Session& session) {
  std::vector<std::string> found = named_clients(session);
  if (found.empty()) return std::nullopt;
  if (found.size() == 1) return found.front();
  // Two clients `a` and `b` give `(several: a, b)`.
  std::string label = "(several: " + found.front();
  for (size_t i = 1; i < found.size(); ++i) label += ", " + found[i];
  return label + ")";
}

std::optional<GroupBy> group_by_from_name(std::string_view name) {
  if (name == "title") return GroupBy::kTitle;
  if (name == "role") return GroupBy::kRole;
  if (name == "subject") return GroupBy::kSubject;
  if (name == "mode") return GroupBy::kMode;
  if (name == "impact") return GroupBy::kImpact;
  if (name == "client") return GroupBy::kClient;
  if (name == "tracker") return GroupBy::kTracker;
  if (name == "tag") return GroupBy::kTag;
  if (name == "day") return GroupBy::kDay;
  if (name == "week") return GroupBy::kWeek;
  if (name == "month") return GroupBy::kMonth;
  return std::nullopt;
}

Groups group_seconds(std::span<const Log* const> logs, std::span<const Filter> filters,
                     GroupBy by) {
  Groups groups;
  for (const Log* log : logs) {
    for (const Session& session : log->timeline()) {
      auto found = session_rows(*log, session, filters, by);
      if (!found) continue;
      groups.total += found->seconds;
      // Each key gets the session's full seconds.
      for (auto& key : found->rows) groups.rows[std::move(key)] += found->seconds;
    }
  }
  return groups;
}

std::optional<SessionRows> session_rows(const Log& log, const Session& session,
                                        std::span<const Filter> filters, GroupBy by) {
  if (!counted(session, filters)) return std::nullopt;
  return SessionRows{row_keys(log, session, by), whole_seconds(session)};
}

}  // namespace quor
