/*
 * Tests for merge_commits, which merges two commits of a ledger repository and returns a result
 * with the merged tree, a refusal message, the changed paths, the stuck paths and one-line notes.
 * The HistoryMerge fixture builds the histories with GitLedger's commit and git helpers: start
 * commits a shared base on "mine" and branches "theirs" from it, then each test commits theirs and
 * ours on top. Merges that succeed check that each side's one-sided changes survive and that a day
 * file changed by both sides is merged session by session. Refusals are run as parameterised cases
 * and must leave every stuck path as ours. The tests also check that ids other than full commit
 * ids are refused, and how add_tracker_comments reads tracker comments.
 */
#include "quor/history/merge.hpp"

#include <map>

#include "support/git_ledger.hpp"

namespace quor::history {
namespace {

using testing::Succeeds;

// Two machines' commits: branches "mine" and "theirs" of one repository.
class HistoryMerge : public testing::GitLedger {
 protected:
  // The common start, then `theirs` branched off it.
  void start(const std::map<std::string, const char*>& files) {
    // The commit comes before the branch, so theirs starts at this commit and both sides share it
    // as their merge base.
    commit("mine", files);
    git("branch theirs");
  }

  // Reads a file as stored in a tree. The expectations below compare against text without its
  // final newline.
  std::string show(const std::string& tree, const std::string& path) {
    return git("show " + tree + ":" + path);
  }
};

// The base day has one session, "a". The mine version adds session "b" with a commented tracker,
// and the theirs version renames "a" and adds "c", so each side touches a different session.
constexpr const char* kDay =
    "date = \"2025-03-04\"\ntimezone = \"UTC\"\n\n"
    "[[session]]\ntitle = \"a\"\nstart = \"09:00\"\nend = \"10:00\"\n";
constexpr const char* kDayMine =
    "date = \"2025-03-04\"\ntimezone = \"UTC\"\n\n"
    "[[session]]\ntitle = \"a\"\nstart = \"09:00\"\nend = \"10:00\"\n\n"
    "[[session]]\ntitle = \"b\"\nstart = \"10:00\"\nend = \"11:00\"\n"
    "trackers = \"acme:1\" # The One\n";
constexpr const char* kDayTheirs =
    "date = \"2025-03-04\"\ntimezone = \"UTC\"\n\n"
    "[[session]]\ntitle = \"a, renamed\"\nstart = \"09:00\"\nend = \"10:00\"\n\n"
    "[[session]]\ntitle = \"c\"\nstart = \"11:00\"\nend = \"12:00\"\n";

TEST_F(HistoryMerge, EachSideKeepsWhatOnlyItChangedAndADayBothChangedMergesBySession) {
  start({{"logs/2025-03-04.toml", kDay}, {"plans/p.toml", "one\n"}, {"rates.toml", "r\n"}});
  // A nullptr value removes that file from the commit, as the expectations for rates.toml show.
  std::string theirs = commit("theirs", {{"logs/2025-03-04.toml", kDayTheirs},
                                         {"plans/p.toml", "two\n"},
                                         {"rates.toml", nullptr},
                                         {"remotes/new/r.toml", "x\n"}});
  std::string ours = commit("mine", {{"logs/2025-03-04.toml", kDayMine}, {"config.toml", "c\n"}});
  auto merged = merge_commits(ledger(), ours, theirs);
  ASSERT_THAT(merged, Succeeds());
  EXPECT_EQ(merged->refusal, "");
  EXPECT_EQ(show(merged->tree, "plans/p.toml"), "two");
  EXPECT_EQ(show(merged->tree, "config.toml"), "c");
  EXPECT_EQ(show(merged->tree, "remotes/new/r.toml"), "x");
  // Only the top-level names are listed, which shows rates.toml is gone while both sides'
  // additions are kept.
  EXPECT_EQ(git("ls-tree --name-only " + merged->tree),
            "config.toml\nlogs\nplans\nremotes");  // rates.toml removed by theirs
  std::string day = show(merged->tree, "logs/2025-03-04.toml");
  // Both sides' sessions must be in the merged day, and the tracker's trailing comment must
  // survive the merge.
  for (const char* held : {"\"a, renamed\"", "\"b\"", "\"c\"", "\"acme:1\" # The One"}) {
    EXPECT_NE(day.find(held), std::string::npos) << held << " in\n" << day;
  }
  // config.toml, which only ours changed, is not listed. Every path whose merged content differs
  // from ours is listed, sorted.
  EXPECT_EQ(merged->paths, (std::vector<std::string>{"logs/2025-03-04.toml", "plans/p.toml",
                                                     "rates.toml", "remotes/new/r.toml"}));
  EXPECT_TRUE(merged->notes.empty());
}

TEST_F(HistoryMerge, AFieldChangedOnBothSidesIsNotedOnOneLineNamingTheDay) {
  start({{"logs/2025-03-04.toml", kDay}});
  std::string theirs = commit("theirs", {{"logs/2025-03-04.toml", kDayTheirs}});
  std::string changed = std::string(kDay);
  // Replaces the three characters "a" (including its quotes), which occur only in the title, so
  // both sides now change the same field of session 09:00.
  changed.replace(changed.find("\"a\""), 3, "\"a, mine\"");
  std::string ours = commit("mine", {{"logs/2025-03-04.toml", changed.c_str()}});
  auto merged = merge_commits(ledger(), ours, theirs);
  ASSERT_THAT(merged, Succeeds());
  ASSERT_EQ(merged->notes.size(), 1u);
  // The note names the day, the session's start and our title, and the field that clashed.
  EXPECT_TRUE(merged->notes[0].starts_with("logs/2025-03-04.toml: 09:00 a, mine: title changed"))
      << merged->notes[0];
  EXPECT_EQ(merged->notes[0].find('\n'), std::string::npos);
}

// One refusal case: name becomes the test name suffix, the three maps are the base and each side's
// commit (nullptr removes a file), and message is the exact refusal text expected.
struct Refusal {
  const char* name;
  std::map<std::string, const char*> start, mine, theirs;
  const char* message;
};

class HistoryMergeRefusal : public HistoryMerge, public ::testing::WithParamInterface<Refusal> {};

TEST_P(HistoryMergeRefusal, NamesThePathsAndWhyAndKeepsOurs) {
  const Refusal& c = GetParam();
  start(c.start);
  std::string theirs = commit("theirs", c.theirs);
  std::string ours = commit("mine", c.mine);
  auto merged = merge_commits(ledger(), ours, theirs);
  ASSERT_THAT(merged, Succeeds());
  EXPECT_EQ(merged->refusal, c.message);
  ASSERT_FALSE(merged->stuck.empty());
  // What did not merge is ours in the tree, for a caller that settles it.
  for (const std::string& path : merged->stuck) {
    // Equal blob ids mean the merged tree holds our version of each stuck path byte for byte,
    // including the case where theirs removed it.
    EXPECT_EQ(git("rev-parse " + merged->tree + ":" + path), git("rev-parse " + ours + ":" + path))
        << path;
  }
}

// In day_not_utf8, byte 37 is the offset just past the 20-byte date line and the 17-byte timezone
// line, which is where the invalid bytes start.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryMergeRefusal,
    ::testing::Values(
        Refusal{"plan", {{"plans/p.toml", "one\n"}}, {{"plans/p.toml", "mine\n"}},
                {{"plans/p.toml", "theirs\n"}},
                "Sync stopped, nothing changed: plans/p.toml cannot be merged: it changed on "
                "both machines in ways that do not merge"},
        Refusal{"changed_and_removed", {{"logs/2025-03-04.toml", kDay}},
                {{"logs/2025-03-04.toml", kDayMine}}, {{"logs/2025-03-04.toml", nullptr}},
                "Sync stopped, nothing changed: logs/2025-03-04.toml cannot be merged: it "
                "changed on both machines in ways that do not merge"},
        Refusal{"timesheet_and_more",
                {{"timesheets/a/2025-03-04.json", "{}\n"}, {"rates.toml", "r\n"}},
                {{"timesheets/a/2025-03-04.json", "{\"m\":1}\n"}, {"rates.toml", "m\n"}},
                {{"timesheets/a/2025-03-04.json", "{\"t\":1}\n"}, {"rates.toml", "t\n"}},
                "Sync stopped, nothing changed: rates.toml (and timesheets/a/2025-03-04.json) "
                "cannot be merged: it changed on both machines in ways that do not merge"},
        Refusal{"timesheet", {{"timesheets/a/2025-03-04.json", "{}\n"}},
                {{"timesheets/a/2025-03-04.json", "{\"m\":1}\n"}},
                {{"timesheets/a/2025-03-04.json", "{\"t\":1}\n"}},
                "Sync stopped, nothing changed: timesheets/a/2025-03-04.json cannot be merged: "
                "it changed on both machines, and a signed timesheet is never merged as text"},
        Refusal{"day_that_does_not_read", {{"logs/2025-03-04.toml", kDay}},
                {{"logs/2025-03-04.toml", kDayMine}},
                {{"logs/2025-03-04.toml", "date = \"2025-03-04\"\ntimezone = \"UTC\"\n"
                                          "[[session]]\ntitle = \"a\"\nstart = \"09:00\"\n"
                                          "end = \"10:00\"\nrole = 7\n"}},
                "Sync stopped, nothing changed: logs/2025-03-04.toml cannot be merged: Cannot "
                "merge: their version holds values reading leaves out: session 1: role = 7 is "
                "not text; fix it with quor edit"},
        Refusal{"day_not_utf8", {{"logs/2025-03-04.toml", kDay}},
                {{"logs/2025-03-04.toml", "date = \"2025-03-04\"\ntimezone = \"UTC\"\n\xed\xa0\x80"}},
                {{"logs/2025-03-04.toml", kDayTheirs}},
                "Sync stopped, nothing changed: logs/2025-03-04.toml cannot be merged: Cannot "
                "merge: our version is not valid UTF-8 (byte 37)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HistoryMerge, HistoriesThatNeverMetMergeADayBothAddedWithoutACommonVersion) {
  commit("mine", {{"logs/2025-03-04.toml", kDayMine}});
  // An orphan branch with an emptied index gives theirs a root commit that shares no history with
  // mine.
  git("checkout -q --orphan theirs");
  git("rm -rq --cached .");
  std::string theirs = commit("theirs", {{"logs/2025-03-04.toml", kDayTheirs}});
  // mine was committed before the orphan checkout, so its id is read from the branch.
  std::string ours = git("rev-parse mine");
  auto merged = merge_commits(ledger(), ours, theirs);
  ASSERT_THAT(merged, Succeeds());
  std::string day = show(merged->tree, "logs/2025-03-04.toml");
  EXPECT_NE(day.find("\"b\""), std::string::npos) << day;
  EXPECT_NE(day.find("\"c\""), std::string::npos) << day;
}

TEST_F(HistoryMerge, IdsThatAreNotCommitsAreRefused) {
  start({{"rates.toml", "r\n"}});
  std::string head = git("rev-parse HEAD");
  // A symbolic name, a 12-character abbreviation and a full-length id that names no commit here.
  // Each must fail with the sync-stopped prefix.
  for (std::string id : {std::string("HEAD"), head.substr(0, 12), std::string(40, 'f')}) {
    auto merged = merge_commits(ledger(), head, id);
    ASSERT_FALSE(merged.has_value()) << id;
    EXPECT_TRUE(merged.error().outermost().starts_with("Sync stopped, nothing changed: ")) << id;
  }
}

TEST(TrackerComments, ReadsTheNameBesideEachPlainIdFirstWins) {
  TrackerMap names;
  // "One" comes back with its trailing spaces and carriage return trimmed, and "#Two" reads
  // without a space. The escaped id, the id with no comment and the non-tracker key's comment add
  // nothing.
  add_tracker_comments("trackers = \"a:1\" # One  \r\n"
                       "trackers = [\n   \"b:2\", #Two\n   \"c\\\"3\", # escaped\n"
                       "   \"d:4\",\n]\nnote = \"x\" # a note's comment\n",
                       names);
  // A later comment for an id already in the map is ignored: the first name wins.
  add_tracker_comments("trackers = \"a:1\" # Later\n", names);
  EXPECT_EQ(names, (TrackerMap{{"a:1", "One"}, {"b:2", "Two"}}));
}

}  // namespace
}  // namespace quor::history
