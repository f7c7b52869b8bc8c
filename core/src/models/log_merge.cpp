/*
 * Merges three versions of one day's log (a common base, ours and theirs) into one log plus a list
 * of human-readable reports. Each session is identified by a Key built from its start instant and
 * its rank among sessions sharing that instant. Sessions present on both sides are merged field by
 * field by SessionMerger: a one-sided change wins, and a change on both sides keeps ours and
 * appends theirs to the note as a marker. merge_log_files parses the three texts, refuses a side
 * with dropped values, merges, and writes the result back with Log::to_log_file.
 */
#include "quor/models/log_merge.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "quor/utils/strings.hpp"

namespace quor {
namespace {

// Which session a session is, across the three versions of the day.
struct Key {
  Instant start;
  // Counts from 0 in timeline order, so two sessions of one side starting at 09:00 get nth 0 and 1
  // and can still be told apart.
  int nth = 0;  // among sessions of one version starting at the same instant
  auto operator<=>(const Key&) const = default;
};

using Keyed = std::vector<std::pair<Key, const Session*>>;

// Gives each session its Key; `seen[...]++` returns the count before incrementing, so the first
// session at an instant gets 0.
Keyed keyed(const std::vector<Session>& timeline) {
  std::map<Instant, int> seen;
  Keyed out;
  out.reserve(timeline.size());
  for (const auto& s : timeline) {
    out.push_back({Key{s.start.instant(), seen[s.start.instant()]++}, &s});
  }
  return out;
}

// Keys within one timeline are unique because nth differs per shared start, so no entry is lost
// building the map.
std::map<Key, const Session*> by_key(const Keyed& sessions) {
  return {sessions.begin(), sessions.end()};
}

const Session* find(const std::map<Key, const Session*>& sessions, const Key& key) {
  auto it = sessions.find(key);
  return it == sessions.end() ? nullptr : it->second;
}

// Renders values for the reports and the note markers.
class Texts {
 public:
  explicit Texts(const TimeZone* zone) : zone_(zone) {}

  // Always uses the "HH:mm" form, so report times carry no offset even on a day that writes
  // offsets.
  std::string clock(const ZonedInstant& at) const {
    return format_datetime_for_log(at.in_zone(zone_), "HH:mm");
  }
  std::string of(const std::optional<std::string>& v) const { return v ? *v : "(none)"; }
  std::string of(const std::optional<std::int32_t>& v) const {
    return v ? std::to_string(*v) : "(none)";
  }
  // An absent end means the session is still running.
  std::string of(const std::optional<ZonedInstant>& v) const {
    return v ? clock(*v) : "(running)";
  }
  std::string of(const std::vector<std::string>& v) const {
    if (v.empty()) return "(none)";
    std::string out = v.front();
    for (size_t i = 1; i < v.size(); ++i) out += ", " + v[i];
    return out;
  }
  std::string session(const Session& s) const {
    return clock(s.start) + " " + (s.title ? *s.title : "(untitled)");
  }

 private:
  const TimeZone* zone_;
};

// Merges the fields of one session present on both sides.
class SessionMerger {
 public:
  SessionMerger(const Texts& texts, std::vector<std::string>& reports)
      : texts_(texts), reports_(reports) {}

  // Starts from ours, so any field not changed on their side alone stays as ours.
  Session merge(const Session* base, const Session& ours, const Session& theirs) {
    Session out = ours;
    // Markers belong to a single session; the member is reused across calls, so it must be reset
    // here.
    markers_.clear();
    field("title", &Session::title, base, theirs, out);
    field("role", &Session::role, base, theirs, out);
    field("impact", &Session::impact, base, theirs, out);
    field("mode", &Session::mode, base, theirs, out);
    field("subject", &Session::subject, base, theirs, out);
    field("trackers", &Session::trackers, base, theirs, out);
    field("end", &Session::end, base, theirs, out);
    field("reflection_score", &Session::reflection_score, base, theirs, out);
    field("reflection", &Session::reflection, base, theirs, out);
    // The note is merged before markers are appended, so markers land on the merged note.
    field("note", &Session::note, base, theirs, out);
    for (const auto& marker : markers_) {
      // Each marker is joined to the note with a space, or becomes the whole note when the note is
      // empty or absent.
      out.note = out.note && !out.note->empty() ? *out.note + " " + marker : marker;
    }
    return out;
  }

 private:
  // One field, three ways; `out` already holds ours.
  template <class T>
  void field(std::string_view name, T Session::*member, const Session* base,
             const Session& theirs, Session& out) {
    const T& mine = out.*member;
    const T& other = theirs.*member;
    // Equal on both sides: nothing to decide, and no report.
    if (mine == other) return;
    // Ours still equals the base, so only they changed it: take theirs.
    if (base != nullptr && mine == base->*member) {
      out.*member = other;
      return;
    }
    // Theirs still equals the base, so only we changed it: keep ours, already in `out`.
    if (base != nullptr && other == base->*member) return;
    // Both changed differently, or there is no base to compare with: ours is kept and theirs is
    // saved as a note marker and a report.
    std::string value = texts_.of(other);
    markers_.push_back(format("[other {}: {}]", name, value));
    reports_.push_back(format("{}: {} changed on both sides; kept {}, the other {} is in the note",
                              texts_.session(out), name, texts_.of(mine), value));
  }

  const Texts& texts_;
  std::vector<std::string>& reports_;
  std::vector<std::string> markers_;
};

using Merged = std::vector<std::pair<Key, Session>>;

// Pairs of sessions (by key) whose spans overlap; a running session reaches
// to the end of time.
std::set<std::pair<Key, Key>> overlaps(std::vector<std::pair<Key, const Session*>> sessions) {
  std::stable_sort(sessions.begin(), sessions.end(),
                   [](const auto& a, const auto& b) { return a.first.start < b.first.start; });
  std::set<std::pair<Key, Key>> pairs;
  for (size_t i = 0; i < sessions.size(); ++i) {
    const Session& a = *sessions[i].second;
    for (size_t j = i + 1; j < sessions.size(); ++j) {
      const Session& b = *sessions[j].second;
      // Sorted by start, so once b starts at or after a's end, no later session can overlap a; a
      // running a pairs with every later session.
      if (a.end && b.start >= *a.end) break;
      pairs.insert({sessions[i].first, sessions[j].first});
    }
  }
  return pairs;
}

void report_new_overlaps(const Merged& merged, const Keyed& ours, const Keyed& theirs,
                         const Texts& texts, std::vector<std::string>& reports) {
  // Overlaps already present on either side are not news; only pairs that appear in the merged
  // result alone are reported.
  auto before = overlaps(ours);
  before.merge(overlaps(theirs));
  std::vector<std::pair<Key, const Session*>> result;
  std::map<Key, const Session*> index;
  for (const auto& [key, session] : merged) {
    result.push_back({key, &session});
    index[key] = &session;
  }
  // Every key in a pair came from `result`, so `index` lookups always hit.
  for (const auto& pair : overlaps(result)) {
    if (before.contains(pair)) continue;
    reports.push_back(format("{} overlaps {}", texts.session(*index[pair.first]),
                             texts.session(*index[pair.second])));
  }
}

// Adds which side failed to the parse error before passing it on.
Result<Log> read_side(std::string_view text, const char* which) {
  auto log = Log::from_log_file(text);
  if (!log) {
    return fail(std::move(log.error())
                    .context(format("Cannot merge: {} is not a valid log: {}", which,
                                    log.error().outermost())));
  }
  return log;
}

// The merged text holds only what reading kept: a value a side's reading left
// out would be erased on both machines. Refused, as a change of such a day is;
// every such value is named.
Status refuse_dropped(const Log& side, const char* which) {
  // One message lists every dropped value of the side, joined by "; ".
  if (side.dropped().empty()) return {};
  std::string values;
  for (const DroppedValue& d : side.dropped()) {
    values += (values.empty() ? "" : "; ") + d.describe("");
  }
  return fail(ErrorCode::invalid_input,
              format("Cannot merge: {} holds values reading leaves out: {}; fix it with quor edit",
                     which, values));
}

// An empty or whitespace-only base means no common version: every differing field then counts as
// changed on both sides.
bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

Result<LogMerge> merge_logs(const std::optional<Log>& base, const Log& ours, const Log& theirs) {
  // Sessions are matched by start instant, which is only meaningful for one day in one zone.
  if (ours.date() != theirs.date()) {
    return fail(ErrorCode::conflict,
                format("Cannot merge logs of different days: {} and {}", ours.date().to_string(),
                       theirs.date().to_string()));
  }
  if (ours.timezone() != theirs.timezone()) {
    return fail(ErrorCode::conflict,
                format("Cannot merge logs in different time zones: {} and {}",
                       ours.timezone_name(), theirs.timezone_name()));
  }
  Keyed mine = keyed(ours.timeline());
  Keyed other = keyed(theirs.timeline());
  auto base_index = by_key(base ? keyed(base->timeline()) : Keyed{});
  auto other_index = by_key(other);
  Texts texts(ours.timezone());
  std::vector<std::string> reports;
  SessionMerger merger(texts, reports);
  Merged merged;

  // A session of ours is kept when both sides have it (merged), when the base lacks it (added
  // here), or when it was changed here though removed there; one unchanged here and removed there
  // is dropped.
  for (const auto& [key, session] : mine) {
    const Session* was = find(base_index, key);
    const Session* theirs_now = find(other_index, key);
    if (theirs_now != nullptr) {
      merged.push_back({key, merger.merge(was, *session, *theirs_now)});
    } else if (was == nullptr) {
      merged.push_back({key, *session});  // added here
    } else if (!(*was == *session)) {
      merged.push_back({key, *session});
      reports.push_back(format("{}: removed on the other side but changed here; kept",
                               texts.session(*session)));
    }  // else removed there, untouched here
  }
  auto mine_index = by_key(mine);
  for (const auto& [key, session] : other) {
    // Keys we have were handled above; this loop only sees sessions missing on our side, with the
    // mirrored rules.
    if (mine_index.contains(key)) continue;
    const Session* was = find(base_index, key);
    if (was == nullptr) {
      merged.push_back({key, *session});  // added there
    } else if (!(*was == *session)) {
      merged.push_back({key, *session});
      reports.push_back(format("{}: removed here but changed on the other side; kept",
                               texts.session(*session)));
    }
  }

  // Stable, so sessions with equal starts keep their order: ours first, then those only theirs
  // had.
  std::stable_sort(merged.begin(), merged.end(),
                   [](const auto& a, const auto& b) { return a.first.start < b.first.start; });
  report_new_overlaps(merged, mine, other, texts, reports);
  std::vector<Session> timeline;
  timeline.reserve(merged.size());
  for (auto& [key, session] : merged) timeline.push_back(std::move(session));
  // The merged log takes our date and zone, which the checks above made equal to theirs.
  return LogMerge{Log(ours.date(), ours.timezone(), std::move(timeline)), std::move(reports)};
}

Result<LogFileMerge> merge_log_files(std::string_view base, std::string_view ours,
                                     std::string_view theirs, const TrackerMap& trackers) {
  std::optional<Log> common;
  // The base is optional; a blank text merges with no common version.
  if (!is_blank(base)) common = QUOR_TRY(read_side(base, "the common version"));
  Log mine = QUOR_TRY(read_side(ours, "our version"));
  Log other = QUOR_TRY(read_side(theirs, "their version"));
  // Checked after all three parse, so a parse error is reported before a dropped-value refusal.
  QUOR_TRY_STATUS(refuse_dropped(mine, "our version"));
  QUOR_TRY_STATUS(refuse_dropped(other, "their version"));
  LogMerge merged = QUOR_TRY(merge_logs(common, mine, other));
  // Writing can still fail, for example when a merged session ends before it starts.
  std::string text = QUOR_TRY(merged.log.to_log_file(trackers));
  return LogFileMerge{std::move(text), std::move(merged.reports)};
}

}  // namespace quor
