// The changes made outside quor (quor/history/pending.hpp).
#include "quor/history/pending.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include "history/objects.hpp"
#include "quor/history/ledger_files.hpp"
#include "quor/history/trust.hpp"

namespace quor::history {
namespace {

struct StatusFree {
  void operator()(git_status_list* p) const { git().status_list_free(p); }
};

const char* path_of(const git_status_entry* entry) {
  // The work-tree delta is preferred over the index one. When a delta has both paths, the old path
  // is the one taken.
  const git_diff_delta* delta =
      entry->index_to_workdir != nullptr ? entry->index_to_workdir : entry->head_to_index;
  if (delta == nullptr) return nullptr;
  return delta->old_file.path != nullptr ? delta->old_file.path : delta->new_file.path;
}

uint32_t disk_mode(const struct stat& st) {
  // Example: st_mode 0100744 has an execute bit set (0744 & 0111 is nonzero), so it maps to
  // 0100755.
  if (S_ISLNK(st.st_mode)) return 0120000;
  if (S_ISDIR(st.st_mode)) return 0040000;
  return (st.st_mode & 0111) != 0 ? 0100755 : 0100644;
}

}  // namespace

Result<std::vector<std::string>> pending_paths(const std::filesystem::path& ledger) {
  Owned<git_repository> repo = QUOR_TRY(open_objects(ledger));
  git_status_options options = GIT_STATUS_OPTIONS_INIT;
  options.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
  // The ledger never holds a submodule: none is opened.
  options.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS |
                  GIT_STATUS_OPT_EXCLUDE_SUBMODULES;
  git_status_list* raw = nullptr;
  if (git().status_list_new(&raw, repo.get(), &options) < 0) {
    return fail(git_error("Cannot compare the ledger with its history"));
  }
  std::unique_ptr<git_status_list, StatusFree> list(raw);
  std::set<std::string> paths;
  for (size_t i = 0, n = git().status_list_entrycount(list.get()); i < n; ++i) {
    const git_status_entry* entry = git().status_byindex(list.get(), i);
    const char* path = path_of(entry);
    // Entries that are unchanged, ignored, have no path, or are accepted by compiled_python are
    // left out.
    if (entry->status == GIT_STATUS_CURRENT || (entry->status & GIT_STATUS_IGNORED) != 0 ||
        path == nullptr || compiled_python(path)) {
      continue;
    }
    paths.insert(path);
  }
  return std::vector<std::string>(paths.begin(), paths.end());
}

std::optional<std::string> worktree_refusal(const std::filesystem::path& ledger,
                                            const std::string& path) {
  struct stat st {};
  std::filesystem::path full = ledger / path;
  // A path missing from disk, such as a deleted file, gets no refusal, so the deletion can be
  // recorded.
  if (::lstat(full.c_str(), &st) != 0) return std::nullopt;
  std::optional<std::string> why = entry_refusal(disk_mode(st), path);
  std::optional<std::string_view> exact = exact_content(path);
  // The contents are compared only when the mode passes and exact_content gives the bytes quor
  // writes for this path.
  if (!why && exact) {
    std::ifstream in(full, std::ios::binary);
    std::string held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return std::nullopt;
    if (held != *exact) why = path + " differs from the one quor writes";
  }
  return why;
}

Result<Recordable> recordable_paths(const std::filesystem::path& ledger) {
  // Paths the trust record holds are dropped silently; every other pending path goes either into
  // `paths` or, with its reason, into `left_out`.
  TrustRecord trust = TrustRecord::read(ledger);
  Recordable out;
  for (std::string& path : QUOR_TRY(pending_paths(ledger))) {
    if (trust.held(path)) continue;  // the previous key or settings, kept until trusted
    if (std::optional<std::string> why = worktree_refusal(ledger, path)) {
      out.left_out.push_back(std::move(*why));
    } else {
      out.paths.push_back(std::move(path));
    }
  }
  return out;
}

}  // namespace quor::history
