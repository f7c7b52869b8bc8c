// Three-way merge of one day's log, for two machines that both changed the
// same day since they last agreed (`base`).
//
// A session is identified by its start instant (the k-th session starting at
// an instant pairs with the k-th one starting there on the other side). A
// session added on either side is kept; one removed on one side and untouched
// on the other is removed; a field changed on one side takes that change. A
// field changed differently on both sides keeps our value and carries the
// other one into the note, marked "[other <field>: <value>]"; a session
// removed on one side and changed on the other is kept. Every such decision,
// and every pair of sessions that overlaps only in the merge, is reported in
// a line a person reads. Pure function, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "quor/models/log.hpp"

namespace quor {

struct LogMerge {
  Log log;                           // ours' date and zone; timeline sorted by start
  std::vector<std::string> reports;  // one line per conflict kept in a note or overlap
};

// `base` is absent when the day was created on both sides independently.
// Fails with "Cannot merge logs of different days: {} and {}" or "Cannot
// merge logs in different time zones: {} and {}" (ours first).
Result<LogMerge> merge_logs(const std::optional<Log>& base, const Log& ours, const Log& theirs);

struct LogFileMerge {
  std::string text;  // the merged day in the log file layout
  std::vector<std::string> reports;
};

// The same over log file texts, as a version-control merge driver sees them:
// a blank `base` means no common version. The merged text carries tracker
// names from `trackers` as comments. Fails with "Cannot merge: {} is not a
// valid log: {}" ("the common version", "our version", "their version"),
// with "Cannot merge: our version holds values reading leaves out: session 2:
// role = 7 is not text; fix it with quor edit" when a side holds values its
// reading drops (the merge would erase them), and with the errors of
// merge_logs and Log::to_log_file.
Result<LogFileMerge> merge_log_files(std::string_view base, std::string_view ours,
                                     std::string_view theirs, const TrackerMap& trackers);

}  // namespace quor
