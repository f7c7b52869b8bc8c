// A repository's settings and a joined ledger's checkout (quor/history/setup.hpp).
#include "quor/history/setup.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "history/objects.hpp"
#include "history/worktree.hpp"
#include "quor/history/trust.hpp"
#include "quor/storage/file_system_storage.hpp"
#include "quor/utils/strings.hpp"

namespace quor::history {
namespace {

// Each pair is written by configure_repository only when the file's current value differs.
constexpr std::array<std::pair<const char*, const char*>, 3> kSettings{{
    {"gc.reflogExpire", "never"},
    {"gc.reflogExpireUnreachable", "never"},
    {"feature.manyFiles", "true"},  // a day a file: a smaller index, cached untracked scans
}};

// Set up by earlier versions, which had git run a Python merge driver.
constexpr const char* kOldDriver = "^merge\\.quor-log\\.";

// The repository's own file alone: a user's global settings are not ours to read or write.
Result<Owned<git_config>> own_config(const std::filesystem::path& ledger) {
  git_config* raw = nullptr;
  // The new config holds no files until one is added, so only .git/config is read, and writes land
  // there as it is the sole file.
  if (git().config_new(&raw) < 0) return fail(git_error("Cannot read git's settings"));
  Owned<git_config> config(raw);
  std::string path = (ledger / ".git" / "config").string();
  if (git().config_add_file_ondisk(config.get(), path.c_str(), GIT_CONFIG_LEVEL_LOCAL, nullptr,
                                   0) < 0) {
    return fail(git_error(format("Cannot read {}", path)));
  }
  return config;
}

Result<std::vector<std::string>> old_driver_keys(git_config* config) {
  git_config_iterator* raw = nullptr;
  // The pattern is a regular expression matched against key names; every key of the old driver's
  // section matches.
  if (git().config_iterator_glob_new(&raw, config, kOldDriver) < 0) {
    return fail(git_error("Cannot read git's settings"));
  }
  // A key with several values comes back once per value, so the list is sorted and deduplicated
  // and each key is deleted once.
  std::vector<std::string> keys;
  git_config_entry* entry = nullptr;
  while (git().config_next(&entry, raw) == 0) keys.emplace_back(entry->name);
  // Entries belong to the iterator, which is why their names are copied into strings before it is
  // freed.
  git().config_iterator_free(raw);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// The remote's branch a clone whose HEAD names none takes: "main", else
// "master", else the first by name.
Result<std::optional<std::string>> remote_branch(git_repository* repo) {
  git_strarray refs{};
  // Every reference is listed; only those under origin are kept, without origin's own HEAD.
  if (git().reference_list(&refs, repo) < 0) return fail(git_error("Cannot list the branches"));
  constexpr std::string_view kPrefix = "refs/remotes/origin/";
  std::vector<std::string> names;
  for (size_t i = 0; i < refs.count; ++i) {
    std::string_view ref = refs.strings[i];
    if (ref.starts_with(kPrefix) && ref.substr(kPrefix.size()) != "HEAD") {
      names.emplace_back(ref.substr(kPrefix.size()));
    }
  }
  // The names were copied out of refs, so disposing of it leaves them valid.
  git().strarray_dispose(&refs);
  // No branch under origin gives none, which callers take as an empty remote.
  if (names.empty()) return std::optional<std::string>();
  std::sort(names.begin(), names.end());
  // The names are sorted first, so the fallback is the first by name: with dev and alpha, alpha is
  // chosen; with dev and master, master is chosen.
  for (const char* usual : {"main", "master"}) {
    if (std::find(names.begin(), names.end(), usual) != names.end()) return std::optional<std::string>(usual);
  }
  return std::optional<std::string>(names.front());
}

}  // namespace

Status configure_repository(const std::filesystem::path& ledger) {
  Owned<git_config> config = QUOR_TRY(own_config(ledger));
  for (const std::string& key : QUOR_TRY(old_driver_keys(config.get()))) {
    // The value pattern ".*" matches every value, so all of the key's values go.
    if (git().config_delete_multivar(config.get(), key.c_str(), ".*") < 0) {
      return fail(git_error(format("Cannot remove the setting {}", key)));
    }
  }
  for (const auto& [key, value] : kSettings) {
    git_buf buf{};
    // A missing key fails the read and counts as different, so it gets set; the buffer is disposed
    // of either way.
    bool same = git().config_get_string_buf(&buf, config.get(), key) == 0 &&
                std::string_view(buf.ptr, buf.size) == value;
    git().buf_dispose(&buf);
    if (!same && git().config_set_string(config.get(), key, value) < 0) {
      return fail(git_error(format("Cannot write the setting {}", key)));
    }
  }
  return {};
}

// When HEAD already names a commit, it is returned and nothing is created.
Result<std::optional<CommitId>> joined_commit(const std::filesystem::path& ledger) {
  Owned<git_repository> repo = QUOR_TRY(open_objects(ledger));
  Head head = QUOR_TRY(read_head(repo.get()));
  if (head.id) return std::optional<CommitId>(oid_text(*head.id));
  std::optional<std::string> name = QUOR_TRY(remote_branch(repo.get()));
  if (!name) return std::optional<CommitId>();  // an empty remote
  std::string tracked = "refs/remotes/origin/" + *name;
  git_oid id;
  if (git().reference_name_to_id(&id, repo.get(), tracked.c_str()) < 0) {
    return fail(git_error(format("Cannot read {}", tracked)));
  }
  // branch_create takes a commit object, so the remote branch's id is looked up as a commit first.
  Owned<git_commit> commit = QUOR_TRY(find_commit(repo.get(), id));
  git_reference* raw = nullptr;
  // With force 0 this fails when a local branch of that name already exists.
  if (git().branch_create(&raw, repo.get(), name->c_str(), commit.get(), 0) < 0) {
    return fail(git_error(format("Cannot make the branch {}", *name)));
  }
  Owned<git_reference> branch(raw);
  std::string upstream = "origin/" + *name;
  if (git().branch_set_upstream(branch.get(), upstream.c_str()) < 0) {
    return fail(git_error(format("Cannot make {} track {}", *name, upstream)));
  }
  std::string local = "refs/heads/" + *name;
  git_reference* head_ref = nullptr;
  // HEAD is repointed last, with force 1 over the unborn HEAD, only after the branch exists and
  // tracks origin's branch.
  if (git().reference_symbolic_create(&head_ref, repo.get(), "HEAD", local.c_str(), 1, nullptr) <
      0) {
    return fail(git_error(format("Cannot point HEAD at {}", *name)));
  }
  Owned<git_reference> owned_head(head_ref);
  return std::optional<CommitId>(oid_text(id));
}

Status check_out_joined(const std::filesystem::path& ledger) {
  Owned<git_repository> repo = QUOR_TRY(open_objects(ledger));
  Head head = QUOR_TRY(read_head(repo.get()));
  if (!head.id) return {};  // an empty remote: nothing to check out
  std::shared_ptr<FileSystemStorage> storage = FileSystemStorage::at_path(ledger);
  // This runs before any file or index entry is written, so a failure here leaves both untouched.
  QUOR_TRY_STATUS(record_arrivals(*storage, ledger, std::nullopt, oid_text(*head.id)));
  Owned<git_tree> tree = QUOR_TRY(commit_tree_of(repo.get(), *head.id));
  TrustRecord trust = TrustRecord::read(ledger);
  std::vector<Wanted> wanted;
  std::vector<PathUpdate> index;
  for (const std::string& path : QUOR_TRY(changed_paths(repo.get(), nullptr, tree.get()))) {
    std::optional<git_oid> blob = blob_in(tree.get(), path);
    // Held paths are not written to the work tree: their index entry takes HEAD's blob as a plain
    // file with no disk status, so it does not claim the work tree matches.
    if (trust.held(path)) {
      index.push_back({path, blob, 0100644, std::nullopt});
    } else {
      wanted.push_back({path, blob});
    }
  }
  // write_paths returns the updates of the files it wrote, which join the held paths' entries so
  // the index is written once.
  std::vector<PathUpdate> written = QUOR_TRY(write_paths(repo.get(), *storage, ledger, wanted, nullptr));
  index.insert(index.end(), written.begin(), written.end());
  Repository own = QUOR_TRY(Repository::open(ledger));
  return own.update_index(index);
}

}  // namespace quor::history
