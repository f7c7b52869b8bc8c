// Moving the ledger to another machine's commit (quor/history/move.hpp).
#include "quor/history/move.hpp"

#include <sys/stat.h>

#include <fstream>

#include "history/objects.hpp"
#include "history/worktree.hpp"
#include "quor/history/trust.hpp"
#include "quor/storage/file_system_storage.hpp"
#include "quor/utils/strings.hpp"

namespace quor::history {
namespace {

// The journal lives under .git, and move_pending checks only whether it exists, not what it holds.
std::filesystem::path journal_path(const std::filesystem::path& ledger) {
  return ledger / ".git" / "quor-move";
}

// `old` is empty when the branch had no commit before the move; the journal writes that case as
// "-".
struct Journal {
  std::optional<CommitId> old;
  CommitId to;
  std::string message;
};

// None when torn: a crash before the first file left it so.
std::optional<Journal> read_journal(const std::filesystem::path& ledger) {
  // If the file is missing, the first getline fails, so a missing journal reads the same as a torn
  // one.
  std::ifstream in(journal_path(ledger), std::ios::binary);
  std::string ids, message;
  // Line one is "<old or -> <to>" and line two is the message, both as move_ledger writes them.
  if (!std::getline(in, ids) || !std::getline(in, message)) return std::nullopt;
  size_t space = ids.find(' ');
  // Example: "a b\n\n" has a blank second line, so it reads as torn.
  if (space == std::string::npos || message.find_first_not_of(" \t\r") == std::string::npos) {
    return std::nullopt;
  }
  // Everything after the first space is `to`, so "- X" gives no old commit and a `to` of "X".
  Journal journal{std::nullopt, ids.substr(space + 1), message};
  if (ids.substr(0, space) != "-") journal.old = ids.substr(0, space);
  // A first line that ends at its space leaves `to` empty, which also counts as torn.
  if (journal.to.empty()) return std::nullopt;
  return journal;
}

// The files that differ, written as `to` has them (one held back for trust
// only in the index), then HEAD, then the journal goes.
Status finish(git_repository* repo, Storage& storage, const std::filesystem::path& ledger,
              const Journal& journal) {
  // With no old commit, `before` stays null and changed_paths treats it as an empty tree, so every
  // file of `to` counts as changed.
  std::optional<git_oid> old;
  Owned<git_tree> before;
  if (journal.old) {
    old = QUOR_TRY(parse_id(*journal.old));
    before = QUOR_TRY(commit_tree_of(repo, *old));
  }
  git_oid to = QUOR_TRY(parse_id(journal.to));
  Owned<git_tree> after = QUOR_TRY(commit_tree_of(repo, to));
  std::vector<std::string> changed = QUOR_TRY(changed_paths(repo, before.get(), after.get()));
  TrustRecord trust = TrustRecord::read(ledger);
  std::vector<Wanted> wanted;
  std::vector<PathUpdate> index;
  for (const std::string& path : changed) {
    std::optional<git_oid> blob = blob_in(after.get(), path);
    if (trust.held(path)) {
      index.push_back({path, blob, 0100644, std::nullopt});
    } else {
      wanted.push_back({path, blob});
    }
  }
  // The written entries go after the held ones, so one update_index call covers both kinds.
  std::vector<PathUpdate> written =
      QUOR_TRY(write_paths(repo, storage, ledger, wanted, before.get()));
  index.insert(index.end(), written.begin(), written.end());
  // The index is updated through a Repository opened on the ledger, not through `repo`, which
  // holds objects only.
  Repository head = QUOR_TRY(Repository::open(ledger));
  QUOR_TRY_STATUS(head.update_index(index));
  // The branch moves only after the files and the index are written. A crash before the journal is
  // deleted leaves it in place, so complete_move can run finish again.
  QUOR_TRY_STATUS(move_branch(repo, ledger, old, to, journal.message));
  return storage.delete_file(journal_path(ledger));
}

}  // namespace

// The journal is on disk before any file changes, so a move cut short can be picked up later by
// complete_move.
Status move_ledger(const std::filesystem::path& ledger, const std::optional<CommitId>& old,
                   const CommitId& to, std::string_view message) {
  Owned<git_repository> repo = QUOR_TRY(open_objects(ledger));
  std::shared_ptr<FileSystemStorage> storage = FileSystemStorage::at_path(ledger);
  Journal journal{old, to, std::string(message)};
  // read_journal reads only the second line, so a line break would cut the message short. For
  // example, "a\nb" is stored as "a b".
  for (char& c : journal.message) c = (c == '\n' || c == '\r') ? ' ' : c;  // one journal line
  // This runs before the journal exists, and complete_move runs it again before finishing.
  QUOR_TRY_STATUS(record_arrivals(*storage, ledger, old, to));
  QUOR_TRY_STATUS(storage->write_string(
      journal_path(ledger), format("{} {}\n{}\n", old.value_or("-"), to, journal.message)));
  return finish(repo.get(), *storage, ledger, journal);
}

bool move_pending(const std::filesystem::path& ledger) {
  struct stat st {};
  // lstat succeeds for any entry at the path, even a dangling symlink or a torn journal.
  return ::lstat(journal_path(ledger).c_str(), &st) == 0;
}

// Returns false when no journal exists. Returns true once a journal has been dealt with, either by
// finishing the move or by dropping the journal.
Result<bool> complete_move(const std::filesystem::path& ledger) {
  if (!move_pending(ledger)) return false;
  std::shared_ptr<FileSystemStorage> storage = FileSystemStorage::at_path(ledger);
  Owned<git_repository> repo = QUOR_TRY(open_objects(ledger));
  std::optional<Journal> journal = read_journal(ledger);
  Head head = QUOR_TRY(read_head(repo.get()));
  // The move is redone only while HEAD is still at the journal's old commit, or has no commit when
  // `old` is empty. Example: if `old` is empty and HEAD already has a commit, the journal is
  // dropped, and a torn journal is dropped the same way.
  bool from_head = journal && (journal->old ? head.id && oid_text(*head.id) == *journal->old
                                            : !head.id);
  if (!from_head) {
    QUOR_TRY_STATUS(storage->delete_file(journal_path(ledger)));
    return true;
  }
  // Trust again: the fault may have come before the record was written.
  QUOR_TRY_STATUS(record_arrivals(*storage, ledger, journal->old, journal->to));
  QUOR_TRY_STATUS(finish(repo.get(), *storage, ledger, *journal));
  return true;
}

}  // namespace quor::history
