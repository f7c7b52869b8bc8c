// The local half of a sync, in one call: everything between the fetch and
// the push, over the commit the fetch pinned (`theirs`, read once by the
// caller, none when the remote is empty).
//
// 1. A move a fault stopped is completed (move.hpp).
// 2. Every entry every new commit of theirs adds or changes is checked
//    (ledger_files.hpp): the first that is not one of the ledger's own plain
//    files stops the sync, nothing changed.
// 3. Changes made outside quor are recorded (pending.hpp); the ones another
//    machine would refuse stay unrecorded, each with its reason.
// 4. Theirs comes in: nothing when we hold it already, a fast-forward when
//    we have nothing of our own since, else the merge (merge.hpp) committed
//    on both, a day delivered from both machines keeping both records. What
//    the move would write is read as strictly as the merge reads a side.
// 5. The ledger moves to the result (trust record, journal, files, HEAD).
//
// Every refusal reads "Sync stopped, nothing changed: <why>" and leaves the
// ledger as it was (but for step 3's commit). The caller holds the ledger's
// update lock for the whole call.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quor/history/recording.hpp"
#include "quor/utils/error.hpp"

namespace quor::history {

struct LocalSync {
  size_t received = 0;                // the commits of theirs that came in
  std::vector<std::string> notes;     // what a day's merge decided, one a line
  std::vector<std::string> left_out;  // why each change made outside quor was not recorded
  std::optional<CommitId> head;       // HEAD after (none: still unborn)
};

Result<LocalSync> sync_local(const std::filesystem::path& ledger,
                             const std::optional<CommitId>& theirs);

// The commits reachable from `to` and not from `from` (none: all of them).
Result<size_t> count_commits(const std::filesystem::path& ledger,
                             const std::optional<CommitId>& from, const CommitId& to);

// Why a ledger joined from commit `commit` (a whole tree, nothing before
// it) may not be checked out, or none: the first path that is not one of
// the ledger's own plain files.
Result<std::optional<std::string>> tree_refusal(const std::filesystem::path& ledger,
                                                const CommitId& commit);

// Why moving from commit `old` (none: nothing) to `to` may not write what
// it would, or none: the first file the core does not read.
Result<std::optional<std::string>> arrivals_refusal(const std::filesystem::path& ledger,
                                                    const std::optional<CommitId>& old,
                                                    const CommitId& to);

// One file a push would send: its path, mode and bytes.
struct Outgoing {
  std::string path;
  uint32_t mode;
  std::string data;
};
// Every file entry the commits of from..to add or change, oldest first.
Result<std::vector<Outgoing>> outgoing_files(const std::filesystem::path& ledger,
                                             const std::optional<CommitId>& from,
                                             const CommitId& to);

}  // namespace quor::history
