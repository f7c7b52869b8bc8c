// Undo: the newest change quor made that no undo took back yet (HEAD's
// reflog, changes.hpp) is taken back by writing the files it touched as they
// were before it, as a new commit on HEAD. Refused, with nothing changed:
// a change whose file a later change (or an edit by hand) changed again, an
// identity's creation or change (its secret key never travels), and a sync
// that brought another machine's work (any session or file it added,
// changed in any field or removed) unless forced.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quor/history/recording.hpp"
#include "quor/utils/error.hpp"

namespace quor::history {

struct UndoRequest {
  bool dry_run = false;  // plan and refuse, change nothing
  bool force = false;    // take another machine's work back too
  // Paths changed on disk since the last commit. A real undo has them
  // recorded first (as made outside quor); a dry run, which records
  // nothing, refuses a change one of them touches.
  std::vector<std::string> edited;
};

struct UndoOutcome {
  std::string what;                  // the change: "sync", or its subject
  std::vector<std::string> paths;    // the files it touched
  std::string diff;                  // what undoing it changes, a line a file and a total
  std::vector<std::string> removed;  // another machine's work it takes back
  std::optional<CommitId> commit;    // the undo's commit; none on a dry run
};

// Plans the undo, refuses it (ErrorCode::invalid_input, one line: "Nothing
// to undo", "Cannot undo '<what>': ...") or, unless a dry run, makes it with
// restore_paths. The caller holds the ledger's update lock and, unless a dry
// run, has recorded every change made outside quor and completed any
// interrupted move.
Result<UndoOutcome> undo_change(const std::filesystem::path& ledger, const UndoRequest& request);

// Restores `paths` as commit `from` has them (none, or absent there:
// removed), on disk through the core's atomic write and in the index, and
// commits them on HEAD with `subject`, HEAD's reflog saying "<action>:
// <subject>". A commit is made even when the tree is HEAD's own, so that
// the next undo moves on to the change before. A write that fails puts the
// files already written back as HEAD has them. The caller holds the
// ledger's update lock and has recorded every change made outside quor.
Result<CommitId> restore_paths(const std::filesystem::path& ledger,
                               const std::optional<CommitId>& from,
                               const std::vector<std::string>& paths, std::string_view subject,
                               std::string_view action);

}  // namespace quor::history
