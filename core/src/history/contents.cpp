// Reading files from history's objects (quor/history/contents.hpp).
#include "quor/history/contents.hpp"

#include "history/objects.hpp"
#include "history/worktree.hpp"

namespace quor::history {

// One entry per path, in the same order: none where the commit has no file at that path.
Result<std::vector<std::optional<std::string>>> files_at(const std::filesystem::path& ledger,
                                                         std::string_view commit,
                                                         const std::vector<std::string>& paths) {
  Owned<git_repository> repo = QUOR_TRY(open_objects(ledger));
  std::optional<git_oid> id;
  // Only the literal "HEAD" goes through the ref; any other text must parse as a commit id.
  if (commit == "HEAD") {
    id = QUOR_TRY(read_head(repo.get())).id;
  } else {
    id = QUOR_TRY(parse_id(commit));
  }
  std::vector<std::optional<std::string>> found(paths.size());
  // With HEAD unborn every path is none, and the result still has one entry per path.
  if (!id) return found;
  Owned<git_tree> tree = QUOR_TRY(commit_tree_of(repo.get(), *id));
  for (size_t i = 0; i < paths.size(); ++i) {
    if (std::optional<git_oid> blob = blob_in(tree.get(), paths[i])) {
      // A failure reading any one blob fails the whole call rather than leaving that entry empty.
      found[i] = QUOR_TRY(blob_bytes(repo.get(), *blob));
    }
  }
  return found;
}

Result<std::string> blob_at(const std::filesystem::path& ledger, std::string_view id) {
  Owned<git_repository> repo = QUOR_TRY(open_objects(ledger));
  git_oid blob = QUOR_TRY(parse_id(id));
  return blob_bytes(repo.get(), blob);
}

}  // namespace quor::history
