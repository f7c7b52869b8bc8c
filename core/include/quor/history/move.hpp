// Moving the ledger to a commit another machine made (a sync's merge or
// fast-forward): its trust record, its files and HEAD, in an order no fault
// can turn into a plugin run or a change "made outside quor".
//
// 1. What the move brings is recorded as waiting for trust (trust.hpp) before
//    any file is written; a failed trust write stops it with nothing written.
// 2. The move is journalled in `.git/quor-move` ("<old or -> <new>" and the
//    reflog's words) before the first file.
// 3. The files that differ are written as the new commit has them (a held
//    back one only in the index), then HEAD's branch moves, then the journal
//    goes. A file that fails to be written puts back those already written.
//
// A move stopped between 2 and 3 (a full disk, a failed ref update, a killed
// process) is completed by the next command that changes the ledger, before
// it reads anything (complete_move): the files it wrote are never taken for
// edits by hand. Every function here runs under the ledger's update lock,
// which the caller holds.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "quor/history/recording.hpp"
#include "quor/utils/error.hpp"

namespace quor::history {

// Moves files and HEAD from commit `old` (none: an unborn branch) to `to`,
// with `message` in HEAD's reflog.
Status move_ledger(const std::filesystem::path& ledger, const std::optional<CommitId>& old,
                   const CommitId& to, std::string_view message);

// Completes a move a fault stopped; true when there was a journal. A journal
// torn before its first file, or whose move no longer starts from HEAD (HEAD
// already moved), is only removed.
Result<bool> complete_move(const std::filesystem::path& ledger);

// Whether a move waits to be completed: one stat.
bool move_pending(const std::filesystem::path& ledger);

}  // namespace quor::history
