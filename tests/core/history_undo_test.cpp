/*
 * Checks undo_change and list_commits on a real git ledger from the GitLedger fixture. Each test
 * records commits with commit_paths under a reflog action: "quor" for commands, "quor-sync" for
 * syncs, "quor-outside" for work by hand, "quor-setup" for setup. It then asks to undo. The newest
 * change quor made is taken back in a commit of its own. The undo is refused if a later change
 * touched its files, if identity keys are at stake, or, unless forced, if a sync brought another
 * machine's work. A refusal is an invalid_input error that says why and changes nothing.
 */
#include "quor/history/undo.hpp"

#include "quor/history/changes.hpp"
#include "quor/history/recording.hpp"
#include "support/git_ledger.hpp"

namespace quor::history {
namespace {

namespace fs = std::filesystem;
using testing::Succeeds;

// The one day file that every case edits; the date inside the text day() writes matches it.
constexpr const char* kDayPath = "logs/2025-03-04.toml";

// The day's header of date and zone, a blank line, then the sessions as given; an empty string
// makes a day with no sessions.
std::string day(const std::string& sessions) {
  return "date = \"2025-03-04\"\ntimezone = \"UTC\"\n\n" + sessions;
}

const std::string kShared = "[[session]]\ntitle = \"Shared\"\nstart = \"08:00\"\nend = \"09:00\"\n";

// Arguments in UndoRequest's order. `edited` lists work-tree paths changed since the last record;
// one that the undone change touched refuses the undo.
UndoRequest asking(bool dry_run, bool force, std::vector<std::string> edited = {}) {
  return UndoRequest{dry_run, force, std::move(edited)};
}

// Changes recorded as the commands and syncs record them: files written,
// then committed by the core with the reflog's action.
class HistoryUndo : public testing::GitLedger {
 protected:
  void SetUp() override {
    GitLedger::SetUp();
    // Every test starts from this one change by "quor": kShared in the day and "plan\n" in
    // plans/p.toml, the texts a forced undo must bring back.
    record({{kDayPath, day(kShared).c_str()}, {"plans/p.toml", "plan\n"}}, "first", "quor");
  }

  // Writes the files, then commits just their paths with the subject and reflog action. Returns
  // the new commit's id, or "" when the commit failed (already reported) or made none.
  std::string record(const std::map<std::string, const char*>& files, const std::string& subject,
                     const std::string& action) {
    put(files);
    std::vector<std::string> paths;
    for (const auto& [path, unused] : files) paths.push_back(path);
    auto made = commit_paths(ledger(), paths, subject, action);
    EXPECT_THAT(made, Succeeds());
    return made && *made ? **made : "";
  }

  // Runs a real undo that must fail with invalid_input and returns its outermost message; if the
  // undo succeeded instead, the test has already failed and "" comes back.
  std::string refusal(const UndoRequest& request) {
    auto done = undo_change(ledger(), request);
    EXPECT_FALSE(done.has_value());
    if (done) return "";
    EXPECT_EQ(done.error().code(), ErrorCode::invalid_input);
    return done.error().outermost();
  }
};

struct SyncCase {
  const char* name;
  std::string day_after;  // what the sync left of the day
  const char* plan_after;
  // What undo reports it would take back: sessions as date, times and title, with the changed
  // fields or "(removed)", then other files by path.
  std::vector<std::string> removed;
};

class HistoryUndoSync : public HistoryUndo, public ::testing::WithParamInterface<SyncCase> {};

// What another machine did, as a sync brought it: undoing the sync would
// take it back, so each is named and nothing changes unless forced.
TEST_P(HistoryUndoSync, AnotherMachinesWorkIsNamedAndKeptUnlessForced) {
  const SyncCase& c = GetParam();
  std::string before = read(kDayPath);
  record({{kDayPath, c.day_after.c_str()}, {"plans/p.toml", c.plan_after}}, "merge", "quor-sync");
  std::string head = git("rev-parse HEAD");
  std::string why = refusal({});
  // rfind at 0 tests that the message starts with this text; only the first removed item is looked
  // for in the rest.
  EXPECT_EQ(why.rfind("Cannot undo 'sync': it would remove what another machine recorded", 0), 0u)
      << why;
  EXPECT_NE(why.find(c.removed.front()), std::string::npos) << why;
  EXPECT_EQ(git("rev-parse HEAD"), head);
  auto planned = undo_change(ledger(), asking(true, false));
  ASSERT_THAT(planned, Succeeds());
  EXPECT_EQ(planned->removed, c.removed);
  EXPECT_FALSE(planned->commit);
  EXPECT_EQ(git("rev-parse HEAD"), head);
  auto forced = undo_change(ledger(), asking(false, true));
  ASSERT_THAT(forced, Succeeds());
  EXPECT_EQ(forced->what, "sync");
  EXPECT_EQ(forced->removed, c.removed);
  EXPECT_EQ(read(kDayPath), before);
  EXPECT_EQ(read("plans/p.toml"), "plan\n");
  // The reflog entry is quor-undo with the undone commit's id. Its text is "undo: sync" although
  // the commit's subject was "merge", since a sync is named by its action.
  EXPECT_EQ(git("log -g -1 --format=%gs"), "quor-undo " + head + ": undo: sync");
  EXPECT_EQ(git("status --porcelain"), "");
}

const std::string kAt10 = "[[session]]\ntitle = \"Desk\"\nstart = \"10:00\"\nend = \"11:00\"\n";

// A day that does not parse, or that carries another date, is named by its path rather than by its
// sessions; a changed plan follows the day's sessions.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryUndoSync,
    ::testing::Values(
        SyncCase{"Added", day(kShared + "\n" + kAt10), "plan\n",
                 {"2025-03-04 10:00-11:00 'Desk'"}},
        SyncCase{"NoteChanged",
                 day("[[session]]\ntitle = \"Shared\"\nstart = \"08:00\"\nend = \"09:00\"\n"
                     "note = \"from the desktop\"\n"),
                 "plan\n", {"2025-03-04 08:00-09:00 'Shared' (note changed)"}},
        SyncCase{"RoleAndEndChanged",
                 day("[[session]]\ntitle = \"Shared\"\nrole = \"lead\"\nstart = \"08:00\"\n"
                     "end = \"09:30\"\n"),
                 "plan\n", {"2025-03-04 08:00-09:30 'Shared' (end, role changed)"}},
        SyncCase{"Removed", day(""), "plan\n", {"2025-03-04 08:00-09:00 'Shared' (removed)"}},
        SyncCase{"DayThatDoesNotRead", "date = \"2025-03-04\"\n\xff\n", "plan\n", {kDayPath}},
        SyncCase{"DayOfAnotherDate",
                 "date = \"2025-03-05\"\ntimezone = \"UTC\"\n", "plan\n", {kDayPath}},
        SyncCase{"OtherFileChanged", day(kShared + "\n" + kAt10), "their plan\n",
                 {"2025-03-04 10:00-11:00 'Desk'", "plans/p.toml"}}),
    [](const ::testing::TestParamInfo<SyncCase>& info) { return std::string(info.param.name); });

// The second undo skips the first undo's commit and takes back "track 10:00". Each undo commit's
// subject is "undo: " and the undone subject.
TEST_F(HistoryUndo, EachUndoTakesBackTheChangeBeforeTheLastOneUndone) {
  std::string first = read(kDayPath);
  record({{kDayPath, day(kShared + "\n" + kAt10).c_str()}}, "track 10:00", "quor");
  record({{"plans/q.toml", "q\nr\n"}, {"plans/p.toml", "plan, longer\n"}}, "plan q", "quor");
  auto dry = undo_change(ledger(), asking(true, false));
  ASSERT_THAT(dry, Succeeds());
  EXPECT_EQ(dry->what, "plan q");
  // The dry run's diff is git's stat from HEAD to its parent, which is what the undo would do,
  // with a newline added.
  EXPECT_EQ(dry->diff, git("diff --stat HEAD HEAD~1") + "\n");
  ASSERT_THAT(undo_change(ledger(), {}), Succeeds());
  EXPECT_FALSE(fs::exists(ledger() / "plans/q.toml"));
  EXPECT_EQ(read("plans/p.toml"), "plan\n");
  auto second = undo_change(ledger(), {});
  ASSERT_THAT(second, Succeeds());
  EXPECT_EQ(second->what, "track 10:00");
  EXPECT_EQ(second->paths, std::vector<std::string>{kDayPath});
  EXPECT_EQ(read(kDayPath), first);
  EXPECT_EQ(git("log --format=%s -3"), "undo: track 10:00\nundo: plan q\nplan q");
}

TEST_F(HistoryUndo, RefusalsNameWhyAndChangeNothing) {
  record({{kDayPath, day(kShared + "\n" + kAt10).c_str()}}, "track 10:00", "quor");
  // The change by hand is not itself undone. Undo looks past it to "track 10:00" and refuses,
  // because both touched the same day file.
  record({{kDayPath, day(kAt10).c_str()}}, "by hand", "quor-outside");
  std::string head = git("rev-parse HEAD");
  EXPECT_EQ(refusal({}),
            "Cannot undo 'track 10:00': logs/2025-03-04.toml was changed since by 'by hand'");
  record({{"plans/r.toml", "r\n"}}, "plan r", "quor");
  // The unrecorded edit to plans/r.toml refuses even a dry run; "zz" is no path of "plan r".
  EXPECT_EQ(refusal(asking(true, false, {"zz", "plans/r.toml"})),
            "Cannot undo 'plan r': plans/r.toml was changed since by 'changes made outside quor'");
  record({{"keys/id_ada.pub", "key\n"}}, "identity create ada", "quor");
  EXPECT_EQ(refusal({}),
            "Cannot undo 'identity create ada': it would leave the secret key of 'ada' behind; "
            "remove the identity with 'quor identity delete ada'");
  record({{"keys/id_ada.pub", "other key\n"}}, "identity add-key ada", "quor");
  // Forcing does not get past a refusal about keys.
  EXPECT_EQ(refusal(asking(false, true)),
            "Cannot undo 'identity add-key ada': the secret key of 'ada' is never kept in "
            "history; make a new one with 'quor identity create ada'");
  EXPECT_EQ(git("status --porcelain"), "");
}

// First a repository with no commits, then one whose only change is setup: neither holds a change
// quor made.
TEST_F(HistoryUndo, NothingToUndoWithoutAChangeQuorMade) {
  fs::remove_all(ledger() / ".git");
  git("init -q -b mine");
  EXPECT_EQ(refusal({}), "Nothing to undo");
  record({{"plans/p.toml", "plan\n"}}, "history enabled (1 files)", "quor-setup");
  EXPECT_EQ(refusal({}), "Nothing to undo");
}

// Commits come newest first with their paths sorted, and `when` matches git's author date printed
// in the zone asked; the count caps the list.
TEST_F(HistoryUndo, TheListOfChangesIsNewestFirstInTheZoneAsked) {
  // The day's path, given a null text, is still among the commit's paths.
  record({{"plans/q.toml", "q\n"}, {kDayPath, nullptr}}, "second", "quor");
  auto listed = list_commits(ledger(), 5, find_time_zone("Asia/Tokyo"));
  ASSERT_THAT(listed, Succeeds());
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].subject, "second");
  EXPECT_EQ((*listed)[0].paths, (std::vector<std::string>{kDayPath, "plans/q.toml"}));
  EXPECT_EQ((*listed)[1].paths, (std::vector<std::string>{kDayPath, "plans/p.toml"}));
  std::string shown = testing::shell_output("TZ=Asia/Tokyo git -C '" + ledger().string() +
                                   "' log -1 --date=format-local:'%Y-%m-%d %H:%M' --format=%ad");
  EXPECT_EQ((*listed)[0].when, shown);
  auto one = list_commits(ledger(), 1, find_time_zone("UTC"));
  ASSERT_THAT(one, Succeeds());
  EXPECT_EQ(one->size(), 1u);
}

}  // namespace
}  // namespace quor::history
