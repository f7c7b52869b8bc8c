// The refs around a sync's fetch (quor/history/fetched.hpp).
#include "quor/history/fetched.hpp"

#include <signal.h>

#include <cerrno>
#include <vector>

#include "history/objects.hpp"
#include "history/worktree.hpp"
#include "quor/utils/strings.hpp"

namespace quor::history {
namespace {

// A sync's fetched branches live under refs/quor/fetch/<pid>/<branch>, the process id keeping
// concurrent syncs apart.
constexpr std::string_view kFetchRefs = "refs/quor/fetch/";

struct IteratorFree {
  void operator()(git_reference_iterator* p) const { git().reference_iterator_free(p); }
};

// Every ref whose name starts with `prefix`.
Result<std::vector<std::string>> refs_under(git_repository* repo, std::string_view prefix) {
  git_reference_iterator* raw = nullptr;
  if (git().reference_iterator_new(&raw, repo) < 0) return fail(git_error("Cannot list the refs"));
  std::unique_ptr<git_reference_iterator, IteratorFree> refs(raw);
  std::vector<std::string> out;
  const char* name = nullptr;
  int step = 0;
  // Names are taken until the iterator reports anything but 0; GIT_ITEROVER is the normal end, any
  // other code a failure.
  while ((step = git().reference_next_name(&name, refs.get())) == 0) {
    if (std::string_view(name).starts_with(prefix)) out.emplace_back(name);
  }
  if (step != GIT_ITEROVER) return fail(git_error("Cannot list the refs"));
  return out;
}

// Removes each ref; one gone meanwhile (another sync removed it) is fine.
void remove_refs(git_repository* repo, const std::vector<std::string>& names) {
  // Each removal's result is ignored, so one ref already gone does not stop the rest.
  for (const std::string& name : names) git().reference_remove(repo, name.c_str());
}

bool running(long pid) {
  // Signal 0 only probes; EPERM means the process exists under another user, so it counts as
  // running.
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

}  // namespace

Result<std::string> head_branch(const std::filesystem::path& ledger) {
  Owned<git_repository> repo = QUOR_TRY(open_objects(ledger));
  Head head = QUOR_TRY(read_head(repo.get()));
  constexpr std::string_view kHeads = "refs/heads/";
  // A detached HEAD or one pointing outside refs/heads gives invalid_input.
  if (!head.branch.starts_with(kHeads)) {
    return fail(ErrorCode::invalid_input, "Cannot sync: HEAD names no branch");
  }
  return head.branch.substr(kHeads.size());
}

Status drop_left_fetches(const std::filesystem::path& ledger) {
  Owned<git_repository> repo = QUOR_TRY(open_objects(ledger));
  std::vector<std::string> left;
  for (std::string& name : QUOR_TRY(refs_under(repo.get(), kFetchRefs))) {
    std::string_view rest = std::string_view(name).substr(kFetchRefs.size());
    // For example refs/quor/fetch/4321/main gives "4321".
    std::string pid(rest.substr(0, rest.find('/')));
    char* end = nullptr;
    long number = std::strtol(pid.c_str(), &end, 10);
    // A name that is not wholly a number, such as "12x", is dropped, as is one whose process has
    // ended; refs of running syncs stay.
    bool numeric = !pid.empty() && end != nullptr && *end == '\0';
    if (!numeric || !running(number)) left.push_back(std::move(name));
  }
  remove_refs(repo.get(), left);
  return {};
}

Result<std::optional<CommitId>> take_fetched(const std::filesystem::path& ledger, long pid,
                                             std::string_view branch) {
  Owned<git_repository> repo = QUOR_TRY(open_objects(ledger));
  std::string own = format("{}{}/", kFetchRefs, pid);
  std::optional<CommitId> commit;
  git_oid id;
  // Only a ref naming a commit the repository holds is taken; this process's fetch refs are all
  // removed below whether or not one was.
  if (git().reference_name_to_id(&id, repo.get(), (own + std::string(branch)).c_str()) == 0 &&
      find_commit(repo.get(), id)) {
    commit = oid_text(id);
  }
  remove_refs(repo.get(), QUOR_TRY(refs_under(repo.get(), own)));
  if (commit) {
    // origin/<branch> only follows what the sync works on: a failure to move
    // it costs nothing but an older view of the remote.
    Status followed = follow_remote(ledger, branch, *commit);
    (void)followed;
  }
  return commit;
}

Status follow_remote(const std::filesystem::path& ledger, std::string_view branch,
                     const CommitId& commit) {
  Owned<git_repository> repo = QUOR_TRY(open_objects(ledger));
  git_oid id = QUOR_TRY(parse_id(commit));
  std::string name = format("refs/remotes/origin/{}", branch);
  git_reference* raw = nullptr;
  // With force set and no expected old id, origin/<branch> is created or moved from wherever it
  // pointed, with this reflog message.
  if (git().reference_create_matching(&raw, repo.get(), name.c_str(), &id, 1, nullptr,
                                      "quor-sync: the remote's branch") < 0) {
    return fail(git_error(format("Cannot move {}", name)));
  }
  // Taken into Owned only so the returned reference is freed.
  Owned<git_reference> moved(raw);
  return {};
}

}  // namespace quor::history
