// Commits of HEAD's tree edited (history/repository.hpp): made and recorded
// by this code in a repository of the plain shape, by libgit2 otherwise.
// Both write the same bytes for the same change and time: the commit
// "tree/parent/author/committer, blank line, message" and the reflog lines
// "<old> <new> <committer> <time> <zone>\t<message>" of the branch and HEAD.
#include <cctype>
#include <cstdlib>
#include <ctime>

#include "history/author.hpp"
#include "history/repository.hpp"
#include "quor/utils/strings.hpp"

namespace quor::history {
namespace {

// The reflog message as git writes it: runs of white space as one blank,
// none leading or trailing (a reflog line holds no line break).
std::string reflog_message(std::string_view action, std::string_view subject) {
  std::string text = std::string(action) + ": " + std::string(subject);
  std::string out;
  bool was_space = true;
  for (char c : text) {
    bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
    if (was_space && space) continue;
    was_space = space;
    out += space ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

Result<Owned<git_signature>> signature(const Identity& who, std::time_t when) {
  git_signature* raw = nullptr;
  if (git().signature_new(&raw, who.name.c_str(), who.email.c_str(), when, zone_minutes(when)) <
      0) {
    return fail(git_error(format("Cannot name the author '{} <{}>'", who.name, who.email)));
  }
  return Owned<git_signature>(raw);
}

struct Signatures {
  Owned<git_signature> author;
  Owned<git_signature> committer;
};

// The commit's author and committer, now; the committer also names who
// moved the reference in its reflog.
Result<Signatures> signatures(git_repository* repo, const Authors& who, std::time_t when) {
  Result<Owned<git_signature>> author = signature(who.author, when);
  if (!author) return fail(author.error());
  Result<Owned<git_signature>> committer = signature(who.committer, when);
  if (!committer) return fail(committer.error());
  git().repository_set_ident(repo, who.committer.name.c_str(), who.committer.email.c_str());
  return Signatures{std::move(*author), std::move(*committer)};
}

// Whether git would write who and when as given: an identity it keeps as
// is and no date taken from the environment (libgit2's commit ignores them;
// which way they are read is left to it).
bool plain_signatures(const Authors& who) {
  if (std::getenv("GIT_AUTHOR_DATE") != nullptr || std::getenv("GIT_COMMITTER_DATE") != nullptr) {
    return false;
  }
  return plain_identity(who.author) && plain_identity(who.committer);
}

}  // namespace

Result<std::optional<std::string>> Repository::commit(const std::vector<PathUpdate>& updates,
                                                      std::string_view subject,
                                                      std::string_view action) {
  std::vector<Edit> edits;
  for (const PathUpdate& update : updates) edits.push_back({update.path, &update});
  Result<std::optional<std::string>> tree = edited(head_tree_, edits, true);
  if (!tree) return fail(tree.error());
  if (*tree == head_tree_) return std::nullopt;
  std::string message = std::string(subject) + "\n";
  std::string reflog = reflog_message(action, subject);
  Result<git_oid> id = plain_ ? commit_plain(**tree, message, reflog)
                              : commit_git(**tree, message, reflog);
  if (!id) return fail(id.error());
  head_ = *id;
  head_tree_ = *tree;
  if (plain_) plain_->commit = oid_text(*id);
  return oid_text(*id);
}

// A commit of `tree` on HEAD by libgit2, its branch moved by libgit2: for
// a repository of another shape, or a name or date git would rewrite.
Result<git_oid> Repository::commit_git(const std::string& tree, const std::string& message,
                                       std::string_view reflog) {
  if (Status opened = open_git(); !opened) return fail(opened.error());
  Authors who = commit_authors(directory_);
  Result<Signatures> by = signatures(repo_.get(), who, commit_time());
  if (!by) return fail(by.error());
  git_oid tree_id = from_raw(tree);
  const git_oid* parents[] = {head_ ? &*head_ : nullptr};
  git_oid id;
  if (git().commit_create_from_ids(&id, repo_.get(), nullptr, by->author.get(),
                                   by->committer.get(), nullptr, message.c_str(), &tree_id,
                                   head_ ? 1 : 0, parents) < 0) {
    return fail(git_error("Cannot make the commit"));
  }
  if (Status moved = move_head(id, reflog); !moved) return fail(moved.error());
  return id;
}

// Moves HEAD's branch from the commit read to `id`, refused when another
// writer moved it meanwhile.
Status Repository::move_head(const git_oid& id, std::string_view message) {
  git_reference* raw = nullptr;
  std::string text(message);
  int done = git().reference_create_matching(&raw, repo_.get(), branch_.c_str(), &id,
                                             head_ ? 1 : 0, head_ ? &*head_ : nullptr,
                                             text.c_str());
  if (done < 0) return fail(git_error(format("Cannot move {}", branch_)));
  Owned<git_reference> moved(raw);
  return {};
}

// A commit of `tree` on HEAD written as a stored loose object (its bytes are
// ours and the names the user set: store_object), then the
// branch moved under its lock with both reflogs.
Result<git_oid> Repository::commit_plain(const std::string& tree, const std::string& message,
                                         std::string_view reflog) {
  Authors who = commit_authors(directory_);
  if (!plain_signatures(who)) return commit_git(tree, message, reflog);
  std::time_t when = commit_time();
  std::string committer = signature_text(who.committer, when);
  std::string text = format("tree {}\n", oid_text(from_raw(tree)));
  if (head_) text += format("parent {}\n", oid_text(*head_));
  text += format("author {}\ncommitter {}\n\n", signature_text(who.author, when), committer);
  text += message;
  Result<git_oid> id = store_object("commit", text);
  if (!id) return fail(std::move(id.error().context("Cannot make the commit")));
  if (Status moved = move_plain_branch(directory_, *plain_, oid_text(*id), committer, reflog);
      !moved) {
    return fail(moved.error());
  }
  return *id;
}

}  // namespace quor::history
