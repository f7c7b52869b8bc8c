// A day delivered from two machines before they synced. Each machine
// recorded its send: the timesheet and the copy of the document that went
// (timesheets/<audience>/<date>.json, .json.meta and .json.sent). The two
// records differ, and a signed timesheet is never merged as text, so the
// merge keeps this machine's record in place and the other machine's beside
// it, under the same name ending in ".other", and says which day the
// audience received twice. Anything else that does not merge still stops
// the sync. Internal to core/src/history.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "history/repository.hpp"

namespace quor::history {

struct BothKept {
  git_oid tree;                    // the merged tree with both records of each day
  std::vector<std::string> notes;  // one a day, for the person who sent it
};

// The merged tree `tree` of commits `ours` and `theirs` with both machines'
// records of each day delivered twice; none when `stuck` (the paths that did
// not merge) holds anything else, or a day waits to be settled already.
Result<std::optional<BothKept>> both_kept(git_repository* repo, const git_oid& ours,
                                          const git_oid& theirs, const git_oid& tree,
                                          const std::vector<std::string>& stuck);

}  // namespace quor::history
