// A day delivered from two machines (history/twice.hpp).
#include "history/twice.hpp"

#include <deque>
#include <set>

#include "history/objects.hpp"
#include "history/worktree.hpp"
#include "quor/utils/strings.hpp"

namespace quor::history {
namespace {

// The suffix names the other machine's copy of a record; finding it already in a tree means a
// double delivery is still unsettled.
constexpr std::string_view kOther = ".other";

// Empty text counts as digits; callers only pass slices of a fixed length.
bool digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The audience and day of a delivery's record
// (timesheets/<audience>/<date>.json, .json.sent or .json.meta), or none.
std::optional<std::pair<std::string, std::string>> record_of(std::string_view path) {
  // A record has the form "timesheets/<audience>/YYYY-MM-DD" plus a kind, for example
  // "timesheets/acme/YYYY-MM-DD.json.sent".
  constexpr std::string_view kFolder = "timesheets/";
  if (!path.starts_with(kFolder)) return std::nullopt;
  std::string_view rest = path.substr(kFolder.size());
  size_t slash = rest.find('/');
  // The audience must be non-empty; everything after its slash is the name.
  if (slash == 0 || slash == std::string_view::npos) return std::nullopt;
  std::string_view audience = rest.substr(0, slash), name = rest.substr(slash + 1);
  // The 15 is 10 characters of date plus at least ".json".
  if (name.size() < 15) return std::nullopt;
  std::string_view day = name.substr(0, 10), kind = name.substr(10);
  // Only the shape of the date is checked (four digits, dash, two, dash, two), not whether it is a
  // real calendar day.
  bool dated = digits(day.substr(0, 4)) && day[4] == '-' && digits(day.substr(5, 2)) &&
               day[7] == '-' && digits(day.substr(8, 2));
  if (!dated || (kind != ".json" && kind != ".json.sent" && kind != ".json.meta")) {
    return std::nullopt;
  }
  return std::pair{std::string(audience), std::string(day)};
}

// Whether each side holds its own copy of what went, and no earlier double
// delivery of the day is still waiting to be settled.
bool both_sent(const git_tree* ours, const git_tree* theirs, const std::string& audience,
               const std::string& day) {
  // Both sides must hold the .json.sent file. A .json.sent.other or .json.other file on either
  // side means an earlier double delivery of that day is still waiting to be settled.
  std::string sent = format("timesheets/{}/{}.json.sent", audience, day);
  std::string unsettled[] = {sent + std::string(kOther),
                             format("timesheets/{}/{}.json{}", audience, day, kOther)};
  for (const git_tree* side : {ours, theirs}) {
    if (!blob_in(side, sent)) return false;
    for (const std::string& other : unsettled) {
      if (blob_in(side, other)) return false;
    }
  }
  return true;
}

}  // namespace

// Returning none here means the caller keeps treating the merge as stuck.
Result<std::optional<BothKept>> both_kept(git_repository* repo, const git_oid& ours,
                                          const git_oid& theirs, const git_oid& tree,
                                          const std::vector<std::string>& stuck) {
  // A set, so a day's .json, .json.sent and .json.meta collapse into one entry and get one note.
  std::set<std::pair<std::string, std::string>> days;
  for (const std::string& path : stuck) {
    std::optional<std::pair<std::string, std::string>> record = record_of(path);
    // A single stuck path that is not a day's record rules out the whole merge.
    if (!record) return std::optional<BothKept>();
    days.insert(*record);
  }
  Owned<git_tree> our_tree = QUOR_TRY(commit_tree_of(repo, ours));
  Owned<git_tree> their_tree = QUOR_TRY(commit_tree_of(repo, theirs));
  for (const auto& [audience, day] : days) {
    if (!both_sent(our_tree.get(), their_tree.get(), audience, day)) return std::optional<BothKept>();
  }
  // A deque's emplace_back never moves earlier elements, so the c_str pointers already stored in
  // the updates stay valid; a vector could reallocate under them.
  std::deque<std::string> names;  // stable: the updates point into them
  std::vector<git_tree_update> updates;
  for (const std::string& path : stuck) {
    std::optional<git_oid> mine = blob_in(our_tree.get(), path);
    std::optional<git_oid> other = blob_in(their_tree.get(), path);
    if (!mine || !other) return std::optional<BothKept>();  // removed on one side: not a delivery
    // Each stuck path gives two upserts: our blob at the path and theirs at the path plus
    // ".other".
    for (auto [blob, name] : {std::pair{*mine, path}, std::pair{*other, path + std::string(kOther)}}) {
      git_tree_update update{};
      update.action = GIT_TREE_UPDATE_UPSERT;
      update.id = blob;
      update.filemode = GIT_FILEMODE_BLOB;
      update.path = names.emplace_back(name).c_str();
      updates.push_back(update);
    }
  }
  // The updates are applied to the merged tree `tree`, not to either side's own tree.
  Owned<git_tree> base = QUOR_TRY(find_tree(repo, tree));
  BothKept kept{};
  if (git().tree_create_updated(&kept.tree, repo, base.get(), updates.size(), updates.data()) < 0) {
    return fail(git_error("Cannot keep both records of a day delivered twice"));
  }
  // Notes are built per (audience, day) pair, in the set's order.
  for (const auto& [audience, day] : days) {
    kept.notes.push_back(format(
        "timesheets/{}/{}: {} was delivered to {} from both machines; both records are kept (the "
        "other machine's as timesheets/{}/{}.json.sent{}): tell {} which of the two stands, then "
        "delete the {} files of that day",
        audience, day, day, audience, audience, day, kOther, audience, kOther));
  }
  return kept;
}

}  // namespace quor::history
