/*
 * Tests for moving the ledger's HEAD to another machine's commit, and for undoing by restoring
 * paths. The HistoryMove fixture commits mine, then commits theirs on a branch, then checks out
 * mine. move_ledger writes the trust record in .git/quor-trust first, then the files: code paths
 * are recorded as waiting, and held-back paths (keys and settings) stay old on disk with their
 * previous blob ids recorded. A journal in .git/quor-move lets complete_move finish an interrupted
 * move. complete_move drops the journal if it is torn or no longer starts from HEAD.
 */
#include "quor/history/move.hpp"

#include "quor/history/trust.hpp"
#include "quor/history/undo.hpp"
#include "support/git_ledger.hpp"

namespace quor::history {
namespace {

namespace fs = std::filesystem;
using testing::Succeeds;

// This machine at "mine"; another machine's commit "theirs" brings a
// plugin, a public key, new settings and a day, and removes a plan.
class HistoryMove : public testing::GitLedger {
 protected:
  void SetUp() override {
    GitLedger::SetUp();
    mine_ = commit("mine", {{"config.toml", "timezone = 'UTC'\n"},
                            {"keys/id_ada.pub", "old key\n"},
                            {"plans/p.toml", "plan\n"}});
    git("branch theirs");
    theirs_ = commit("theirs", {{"config.toml", "timezone = 'Asia/Tokyo'\n"},
                                {"keys/id_ada.pub", "new key\n"},
                                {"plugins/run.py", "print('ran')\n"},
                                {"logs/2025-03-04.toml", "day\n"},
                                {"plans/p.toml", nullptr}});
    // Leaves the working tree and HEAD at mine, the state move_ledger starts from.
    git("checkout -q mine");
  }

  std::string trust_record() { return read(".git/quor-trust"); }

  std::string mine_, theirs_;
};

TEST_F(HistoryMove, WritesTheFilesAfterTheTrustRecordAndHoldsBackKeysAndSettings) {
  std::string old_key = git("rev-parse mine:keys/id_ada.pub");
  std::string old_config = git("rev-parse mine:config.toml");
  ASSERT_THAT(move_ledger(ledger(), mine_, theirs_, "quor-sync: fast-forward"), Succeeds());
  EXPECT_EQ(git("rev-parse HEAD"), theirs_);
  EXPECT_EQ(git("log -g -1 --format=%gs"), "quor-sync: fast-forward");
  EXPECT_EQ(read("plugins/run.py"), "print('ran')\n");
  EXPECT_EQ(read("logs/2025-03-04.toml"), "day\n");
  EXPECT_FALSE(fs::exists(ledger() / "plans/p.toml"));
  // Held back: the previous ones stay on disk until trusted; git sees them so.
  EXPECT_EQ(read("config.toml"), "timezone = 'UTC'\n");
  EXPECT_EQ(read("keys/id_ada.pub"), "old key\n");
  // HEAD now names theirs but the disk keeps the old held-back files, so git reports both as
  // modified.
  EXPECT_EQ(git("status --porcelain"), " M config.toml\n M keys/id_ada.pub");
  // Held-back paths record the blob id they had before the move. The new plugin had no earlier
  // version, so it records "-".
  EXPECT_EQ(trust_record(), "waiting " + old_config + " config.toml\nwaiting " + old_key +
                                " keys/id_ada.pub\nwaiting - plugins/run.py\n");
  EXPECT_FALSE(move_pending(ledger()));
}

TEST_F(HistoryMove, AFailedTrustWriteStopsTheMoveWithNothingWritten) {
  // A non-empty directory where the trust record goes makes writing it fail. This comes before any
  // file or ref is touched.
  fs::create_directories(ledger() / ".git/quor-trust/in-the-way");
  EXPECT_FALSE(move_ledger(ledger(), mine_, theirs_, "quor-sync: fast-forward").has_value());
  EXPECT_EQ(git("rev-parse HEAD"), mine_);
  EXPECT_FALSE(fs::exists(ledger() / "plugins"));
  EXPECT_FALSE(move_pending(ledger()));
  EXPECT_EQ(git("status --porcelain"), "");
}

TEST_F(HistoryMove, AJournalledMoveIsCompletedTrustFirstAndATornOneDropped) {
  // Journal format: the from and to ids on one line, then the reflog message.
  std::ofstream(ledger() / ".git/quor-move") << mine_ << " " << theirs_ << "\nquor-sync: x\n";
  ASSERT_THAT(complete_move(ledger()), Succeeds());
  EXPECT_EQ(git("rev-parse HEAD"), theirs_);
  EXPECT_EQ(read("plugins/run.py"), "print('ran')\n");
  EXPECT_NE(trust_record().find("waiting - plugins/run.py\n"), std::string::npos);
  EXPECT_FALSE(move_pending(ledger()));
  auto none = complete_move(ledger());
  ASSERT_THAT(none, Succeeds());
  // A second call finds no journal and returns false. A true result means a journal was handled.
  EXPECT_FALSE(*none);
  // Torn, or no longer from HEAD: removed, nothing moved.
  for (std::string journal : {std::string("-\n"), mine_ + " " + theirs_ + "\nquor-sync: x\n"}) {
    std::ofstream(ledger() / ".git/quor-move") << journal;
    auto done = complete_move(ledger());
    ASSERT_THAT(done, Succeeds());
    EXPECT_TRUE(*done);
    EXPECT_EQ(git("rev-parse HEAD"), theirs_);
    EXPECT_FALSE(move_pending(ledger()));
  }
}

TEST_F(HistoryMove, AFileArrivingAsTrustedWaitsNoMore) {
  std::string other(64, 'a');
  // The trust record identifies files by the SHA-256 of their content. The substr drops
  // sha256sum's file-name field.
  std::string actual = git("cat-file blob " + theirs_ + ":plugins/run.py | sha256sum");
  actual = actual.substr(0, actual.find(' '));
  std::ofstream(ledger() / ".git/quor-trust") << "trusted " << actual << " plugins/run.py\n"
                                              << "trusted " << other << " plugins/other.py\n";
  ASSERT_THAT(move_ledger(ledger(), mine_, theirs_, "quor-sync: fast-forward"), Succeeds());
  std::string record = trust_record();
  EXPECT_EQ(record.find("waiting - plugins/run.py"), std::string::npos) << record;
  // The existing trusted lines both survive, now listed other.py before run.py.
  EXPECT_TRUE(record.ends_with("trusted " + other + " plugins/other.py\ntrusted " + actual +
                               " plugins/run.py\n"))
      << record;
}

TEST(TrustRules, CodeWaitsAndKeysAndSettingsAreHeldBack) {
  for (const char* path : {"plugins/x.py", "plugins/a/b.py", "remotes/acme.toml"}) {
    EXPECT_TRUE(runs_code(path)) << path;
    EXPECT_FALSE(held_back(path)) << path;
  }
  for (const char* path : {"config.toml", "keys/id_ada.pub"}) {
    EXPECT_TRUE(held_back(path)) << path;
    EXPECT_FALSE(runs_code(path)) << path;
  }
  // keys/id_ada has no .pub, and remotes/notes.txt is not .toml, so neither matches a rule.
  for (const char* path : {"logs/2025-03-04.toml", "remotes/notes.txt", "keys/id_ada", "rates.toml"}) {
    EXPECT_FALSE(runs_code(path) || held_back(path)) << path;
  }
}

TEST_F(HistoryMove, RestoringPathsCommitsThemAsTheyWereAndAlwaysMakesACommit) {
  std::string before = git("rev-parse HEAD");
  std::string changed = commit("mine", {{"plans/p.toml", "changed\n"}, {"rates.toml", "new\n"}});
  // The last argument becomes the reflog action, joined to the subject with ": ".
  auto undone = restore_paths(ledger(), before, {"plans/p.toml", "rates.toml"}, "undo: change",
                              "quor-undo " + changed);
  ASSERT_THAT(undone, Succeeds());
  EXPECT_EQ(git("rev-parse HEAD"), *undone);
  EXPECT_EQ(read("plans/p.toml"), "plan\n");
  // rates.toml did not exist at before, so restoring it removes the file.
  EXPECT_FALSE(fs::exists(ledger() / "rates.toml"));
  EXPECT_EQ(git("log -g -1 --format=%gs"), "quor-undo " + changed + ": undo: change");
  EXPECT_EQ(git("log -1 --format=%s%n%an"), "undo: change\nTester");
  EXPECT_EQ(git("diff --stat " + before + " HEAD"), "");
  EXPECT_EQ(git("status --porcelain"), "");
  auto empty = restore_paths(ledger(), before, {}, "undo: nothing", "quor-undo x");
  ASSERT_THAT(empty, Succeeds());
  // With no paths, a commit is still made, on top of the previous undo.
  EXPECT_EQ(git("rev-parse HEAD~1"), *undone);
}

}  // namespace
}  // namespace quor::history
