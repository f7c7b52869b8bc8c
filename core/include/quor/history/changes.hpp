// The changes made so far, as the ledger's repository tells them: HEAD's
// reflog, whose entries name which change each move of HEAD was ("<action>:
// <subject>", as recording writes them), and the commits themselves, newest
// first, for `quor history`. Read in-process; nothing is written.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quor/history/recording.hpp"
#include "quor/utils/error.hpp"
#include "quor/utils/time_zone.hpp"

namespace quor::history {

// One move of HEAD: from `old` (none: the first commit) to `to`. `action` is
// the reflog message before its first ": " ("quor", "quor-sync",
// "quor-undo <commit>", or whatever git wrote), `subject` the rest.
struct HeadMove {
  std::optional<CommitId> old;
  CommitId to;
  std::string action;
  std::string subject;

  // A change undo may take back: one a command or a sync made.
  bool undoable() const { return action == "quor" || action == "quor-sync"; }
  // How undo names it: "sync", else its subject.
  std::string what() const { return action == "quor-sync" ? "sync" : subject; }
};

// HEAD's moves, newest first; none before the first commit.
Result<std::vector<HeadMove>> head_moves(const std::filesystem::path& ledger);

// One commit as `quor history` lists it.
struct ListedCommit {
  std::string when;                 // "YYYY-MM-DD HH:MM", its author's time in the zone asked
  std::string subject;
  std::vector<std::string> paths;   // what it changed against its first parent
};

// The newest `count` commits reachable from HEAD, newest first (by commit
// time, a commit never before one that descends from it), their times in
// `zone`.
Result<std::vector<ListedCommit>> list_commits(const std::filesystem::path& ledger, size_t count,
                                               const TimeZone* zone);

}  // namespace quor::history
