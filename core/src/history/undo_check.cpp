// Undo's refusals (history/undo_check.hpp).
#include "history/undo_check.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "quor/models/log.hpp"
#include "quor/utils/civil_date.hpp"
#include "quor/utils/strings.hpp"
#include "quor/utils/time_text.hpp"

namespace quor::history {
namespace {

// check_keys also requires the ".pub" ending.
constexpr std::string_view kPublicKey = "keys/id_";

std::optional<CivilDate> log_day(std::string_view path) {
  if (!path.starts_with("logs/") || !path.ends_with(".toml")) return std::nullopt;
  // This strips the 5-character "logs/" and the 5-character ".toml": "logs/YYYY-MM-DD.toml" (20
  // characters) parses characters 5 to 14.
  return CivilDate::parse(path.substr(5, path.size() - 5 - 5));
}

// The sessions of a day log's bytes (none: no file); none when they do not
// read as that day's log.
std::optional<std::vector<Session>> sessions(const std::optional<std::string>& data,
                                             CivilDate day) {
  // A missing file reads as a day with no sessions, so creating or deleting a day shows as
  // sessions added or removed.
  if (!data) return std::vector<Session>{};
  if (!is_valid_utf8(*data)) return std::nullopt;
  Result<Log> log = Log::from_log_file(*data);
  // A log whose own date differs from its file's day does not count as that day's log.
  if (!log || log->date() != day) return std::nullopt;
  return log->timeline();
}

std::string joined(const std::vector<std::string>& parts, std::string_view between) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i == 0 ? "" : std::string(between)) + parts[i];
  return out;
}

// Sessions on both sides are matched by this text of their start.
std::string start_key(const Session& s) { return format_rfc3339(s.start); }

// "08:00-09:00 'Title'": the wall clock of the session's own offset.
std::string describe(const Session& s) {
  // In RFC 3339 text ("YYYY-MM-DDTHH:MM:SS..."), characters 11 to 15 are HH:MM.
  std::string start = format_rfc3339(s.start).substr(11, 5);
  std::string end = s.end ? format_rfc3339(*s.end).substr(11, 5) : "running";
  std::string title = s.title && !s.title->empty() ? "'" + *s.title + "'" : "(untitled)";
  return format("{}-{} {}", start, end, title);
}

// Each present field as comparable text, by name: the names sort as a
// person reads them in the refusal.
std::map<std::string, std::string> fields(const Session& s) {
  std::map<std::string, std::string> out;
  auto text = [&](const char* key, const std::optional<std::string>& v) {
    if (v) out[key] = *v;
  };
  text("title", s.title);
  text("role", s.role);
  text("impact", s.impact);
  text("mode", s.mode);
  text("subject", s.subject);
  // Trackers are joined with the byte 0x1F rather than a comma, so a comma inside a tracker cannot
  // look like a boundary between two of them.
  if (!s.trackers.empty()) out["trackers"] = joined(s.trackers, "\x1f");
  // Start and end are compared as counts since the epoch.
  out["start"] = std::to_string(s.start.instant().time_since_epoch().count());
  if (s.end) out["end"] = std::to_string(s.end->instant().time_since_epoch().count());
  text("note", s.note);
  if (s.reflection_score) out["reflection_score"] = std::to_string(*s.reflection_score);
  text("reflection", s.reflection);
  return out;
}

std::vector<std::string> changed_fields(const Session& was, const Session& now) {
  std::map<std::string, std::string> old = fields(was), next = fields(now);
  std::set<std::string> keys;
  for (const auto& [key, unused] : old) keys.insert(key);
  for (const auto& [key, unused] : next) keys.insert(key);
  std::vector<std::string> out;
  for (const std::string& key : keys) {
    auto a = old.find(key), b = next.find(key);
    // A field is the same when both sides hold it with equal text, or when neither holds it; a
    // field on one side only counts as changed.
    bool same = a != old.end() && b != next.end() ? a->second == b->second
                                                  : (a == old.end()) == (b == next.end());
    if (!same) out.push_back(key);
  }
  return out;
}

bool holds(const std::vector<Session>& list, const Session& s) {
  // This relies on Session's operator==, so any difference at all makes a session count as new.
  return std::find(list.begin(), list.end(), s) != list.end();
}

// Each session of `after` that `before` lacks as it is, with the fields that
// differ where a session started at the same instant; then each session of
// `before` gone from `after`.
std::vector<std::string> session_changes(const std::vector<Session>& before,
                                         const std::vector<Session>& after) {
  std::vector<std::string> found;
  std::map<std::string, const Session*> starts;
  // If two earlier sessions share a start, the later one in the list is the one matched.
  for (const Session& s : before) starts[start_key(s)] = &s;
  for (const Session& s : after) {
    if (holds(before, s)) continue;
    auto was = starts.find(start_key(s));
    std::vector<std::string> changed;
    // A session whose start is new has no earlier version, so it is listed without a field list.
    if (was != starts.end()) changed = changed_fields(*was->second, s);
    found.push_back(describe(s) +
                    (changed.empty() ? "" : format(" ({} changed)", joined(changed, ", "))));
  }
  std::set<std::string> kept;
  for (const Session& s : after) kept.insert(start_key(s));
  for (const Session& s : before) {
    // An earlier session counts as removed only when no later session shares its start; one whose
    // start survived was already listed as changed.
    if (!holds(after, s) && !kept.contains(start_key(s))) found.push_back(describe(s) + " (removed)");
  }
  return found;
}

}  // namespace

Status check_keys(const HeadMove& change, const std::vector<Versions>& versions) {
  // Sync moves are skipped here; remote_work judges their keys as another machine's work.
  if (change.action == "quor-sync") return {};
  for (const Versions& v : versions) {
    std::string_view path = v.path;
    if (!path.starts_with(kPublicKey) || !path.ends_with(".pub")) continue;
    // This strips the 8-character "keys/id_" and the 4-character ".pub": "keys/id_work.pub" gives
    // "work".
    std::string name(path.substr(kPublicKey.size(), path.size() - kPublicKey.size() - 4));
    // No earlier bytes means the change created the identity. The first key path found decides the
    // refusal, so only that identity is named.
    if (!v.was) {
      return fail(ErrorCode::invalid_input,
                  format("Cannot undo '{}': it would leave the secret key of '{}' behind; remove "
                         "the identity with 'quor identity delete {}'",
                         change.what(), name, name));
    }
    return fail(ErrorCode::invalid_input,
                format("Cannot undo '{}': the secret key of '{}' is never kept in history; make "
                       "a new one with 'quor identity create {}'",
                       change.what(), name, name));
  }
  return {};
}

std::vector<std::string> remote_work(const HeadMove& change, const std::vector<Versions>& versions) {
  std::vector<std::string> found;
  // Only a sync brings another machine's work; undoing any other change reports nothing.
  if (change.action != "quor-sync") return found;
  for (const Versions& v : versions) {
    std::optional<CivilDate> day = log_day(v.path);
    if (!day) {
      // A file outside logs/ is listed only if it exists after the sync, so a file the sync
      // deleted is not reported.
      if (v.now) found.push_back(v.path);
      continue;
    }
    std::optional<std::vector<Session>> before = sessions(v.was, *day);
    std::optional<std::vector<Session>> after = sessions(v.now, *day);
    if (!before || !after) {
      found.push_back(v.path);  // a side that does not read: the whole day is theirs
      continue;
    }
    for (const std::string& what : session_changes(*before, *after)) {
      // Each line leads with the day, since describe only gives times of day.
      found.push_back(format("{} {}", day->to_string(), what));
    }
  }
  return found;
}

}  // namespace quor::history
