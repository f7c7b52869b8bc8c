// The local half of a sync: what may arrive, what is recorded as made
// outside quor, and the move to a fast-forward or a merge.
#include "quor/history/sync_local.hpp"

#include <sys/stat.h>

#include "quor/history/ledger_files.hpp"
#include "quor/history/pending.hpp"
#include "support/git_ledger.hpp"

namespace quor::history {
namespace {

namespace fs = std::filesystem;
using testing::FailsWith;
using testing::Succeeds;

// A case gives a git tree entry's octal mode, its path and the expected refusal message.
struct EntryCase {
  uint32_t mode;
  const char* path;
  const char* refusal;  // null: taken
};

class EntryRules : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryRules, NameThePathAndWhy) {
  const EntryCase& c = GetParam();
  // entry_refusal returns no value when the entry is taken, or a message naming the path and the
  // reason.
  std::optional<std::string> why = entry_refusal(c.mode, c.path);
  if (c.refusal == nullptr) {
    // The message is streamed only when the expectation fails, that is when why holds one.
    EXPECT_FALSE(why) << *why;
  } else {
    // An accepted entry shows as "(taken)" in the failure instead of throwing on an empty
    // optional.
    EXPECT_EQ(why.value_or("(taken)"), c.refusal);
  }
}

// The mode of a plain, non-executable file in a git tree.
constexpr uint32_t kFile = 0100644;

// These cases refuse a one-digit month, a key without ".pub", a folder nested under plans, a
// control sequence in a name, an invalid byte (shown with a replacement mark), compiled Python,
// and each mode other than 100644, which is named by kind or by its octal number.
INSTANTIATE_TEST_SUITE_P(
    LedgerFiles, EntryRules,
    ::testing::Values(
        EntryCase{kFile, "logs/2025-03-04.toml", nullptr},
        EntryCase{kFile, "plugins/a/b/c.py", nullptr},
        EntryCase{kFile, "timesheets/acme/2025-03-04.json.sent", nullptr},
        EntryCase{kFile, "keys/id_ada.pub", nullptr},
        EntryCase{kFile, ".gitattributes", nullptr},
        EntryCase{kFile, "logs/\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x95-03-04.toml",
                  "logs/\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x95-03-04.toml is not a "
                  "file of the ledger"},
        EntryCase{kFile, "logs/2025-3-04.toml", "logs/2025-3-04.toml is not a file of the ledger"},
        EntryCase{kFile, "keys/id_ada", "keys/id_ada is not a file of the ledger"},
        EntryCase{kFile, "plans/.toml", "plans/.toml is not a file of the ledger"},
        EntryCase{kFile, "plans/a/b.toml", "plans/a/b.toml is not a file of the ledger"},
        EntryCase{kFile, "timesheets/a/b/c", "timesheets/a/b/c is not a file of the ledger"},
        EntryCase{kFile, "plugins/.git/hooks/x", "plugins/.git/hooks/x is not a file of the ledger"},
        EntryCase{kFile, "plugins/a\x1b[2Jb", "plugins/a\x1b[2Jb is not a file of the ledger"},
        EntryCase{kFile, "plans/caf\xE9.toml", "plans/caf\xEF\xBF\xBD.toml is not a file of the ledger"},
        EntryCase{kFile, "plugins/x/__pycache__/p.cpython-311.pyc",
                  "plugins/x/__pycache__/p.cpython-311.pyc is compiled Python, which each machine "
                  "makes for itself"},
        EntryCase{0100755, "plugins/run.sh",
                  "plugins/run.sh is an executable file, and the ledger holds plain files only"},
        EntryCase{0120000, "logs/2025-03-04.toml",
                  "logs/2025-03-04.toml is a symbolic link, and the ledger holds plain files only"},
        EntryCase{0160000, "plugins/sub",
                  "plugins/sub is a submodule, and the ledger holds plain files only"},
        EntryCase{0100664, "rates.toml",
                  "rates.toml is of mode 100664, and the ledger holds plain files only"}));

TEST(LedgerFiles, InvalidUtf8IsShownAsPythonShowsIt) {
  // A lone bad byte and a cut sequence each become one mark; an encoded surrogate becomes one mark
  // per byte, three in all.
  EXPECT_EQ(shown_utf8("a\xE9z"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(shown_utf8("a\xEF\xBCz"), "a\xEF\xBF\xBDz");  // a cut sequence: one mark
  EXPECT_EQ(shown_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
  // The result is the offset of the first bad byte: 0xC0 follows "ab", at index 2.
  EXPECT_EQ(invalid_utf8_at("ab\xC0\x80"), std::optional<size_t>(2));
}

// A valid day log, so the base commit itself is taken.
constexpr const char* kDay =
    "date = \"2025-03-04\"\ntimezone = \"UTC\"\n\n"
    "[[session]]\ntitle = \"a\"\nstart = \"09:00\"\nend = \"10:00\"\n";

// This machine at "mine"; another machine's commits on "theirs".
class HistorySync : public testing::GitLedger {
 protected:
  void SetUp() override {
    // Both branches start at base_: "mine" holds it and "theirs" is made from it, so each test
    // adds only what diverges.
    GitLedger::SetUp();
    base_ = commit("mine", {{".gitignore", std::string(kGitignore).c_str()},
                            {"logs/2025-03-04.toml", kDay}});
    git("branch theirs");
  }

  std::string base_;
};

struct ArrivalCase {
  const char* path;
  const char* data;
  const char* refusal;  // how the refusal starts
};

class Arrivals : public HistorySync, public ::testing::WithParamInterface<ArrivalCase> {};

TEST_P(Arrivals, AreReadAsTheCoreReadsThemBeforeAFastForward) {
  const ArrivalCase& c = GetParam();
  std::string theirs = commit("theirs", {{c.path, c.data}});
  git("checkout -q mine");
  // arrivals_refusal succeeds with an optional message; sync_local must then fail with that
  // message, leaving HEAD, the work tree and the arriving file untouched.
  auto refusal = arrivals_refusal(ledger(), base_, theirs);
  ASSERT_THAT(refusal, Succeeds());
  // Using "(taken)" for an accepted arrival makes the prefix check fail visibly.
  EXPECT_TRUE(refusal->value_or("(taken)").starts_with(c.refusal)) << refusal->value_or("(taken)");
  auto synced = sync_local(ledger(), theirs);
  ASSERT_FALSE(synced.has_value());
  EXPECT_EQ(synced.error().outermost(), "Sync stopped, nothing changed: " + refusal->value_or(""));
  EXPECT_EQ(git("rev-parse HEAD"), base_);
  EXPECT_EQ(git("status --porcelain"), "");
  EXPECT_FALSE(fs::exists(ledger() / c.path));
}

INSTANTIATE_TEST_SUITE_P(
    HistorySync, Arrivals,
    ::testing::Values(
        ArrivalCase{"logs/2025-03-05.toml",
                    "date = \"2025-03-05\"\ntimezone = \"UTC\"\n[[session]]\ntitle = \"caf\xE9\"\n"
                    "start = \"08:00\"\nend = \"09:00\"\n",
                    "logs/2025-03-05.toml is not valid UTF-8 (byte 61)"},
        ArrivalCase{"logs/2025-03-05.toml",
                    "date = \"2025-03-05\"\ntimezone = \"UTC\"\n[[session]]\ntitle = \"x\"\n"
                    "role = 7\nstart = \"08:00\"\nend = \"09:00\"\n",
                    "logs/2025-03-05.toml holds values reading leaves out: session 1: role = 7"},
        ArrivalCase{"logs/2025-03-05.toml", "date = \"2025-03-06\"\ntimezone = \"UTC\"\n",
                    "logs/2025-03-05.toml holds the date 2025-03-06"},
        ArrivalCase{"plans/work.toml", "[hints\n", "plans/work.toml"},
        ArrivalCase{"config.toml", "timezone = 7\n", "config.toml"}));

TEST_F(HistorySync, EveryCommitTheirsBringsIsCheckedNotOnlyTheLast) {
  // The refusal comes from this earlier commit, even though the tip of the sync is the commit
  // after it.
  commit("theirs", {{"tickets.json", "{}"}});
  std::string mended = commit("theirs", {{"tickets.json", nullptr}});
  git("checkout -q mine");
  EXPECT_THAT(sync_local(ledger(), mended),
              FailsWith("Sync stopped, nothing changed: tickets.json is not a file of the ledger"));
  EXPECT_EQ(git("rev-parse HEAD"), base_);
}

TEST_F(HistorySync, AFastForwardMovesTheLedgerAndCountsWhatCame) {
  commit("theirs", {{"plans/p.toml", "name = 'p'\n"}});
  std::string theirs = commit("theirs", {{"rates.toml", "x = 1\n"}});
  git("checkout -q mine");
  auto synced = sync_local(ledger(), theirs);
  ASSERT_THAT(synced, Succeeds());
  // received counts the commits that arrived: two here, and zero on the repeat sync, since the tip
  // is already held.
  EXPECT_EQ(synced->received, 2u);
  EXPECT_EQ(synced->head, std::optional<CommitId>(theirs));
  EXPECT_EQ(git("log -g -1 --format=%gs"), "quor-sync: fast-forward");
  EXPECT_EQ(read("rates.toml"), "x = 1\n");
  EXPECT_EQ(git("status --porcelain"), "");
  auto again = sync_local(ledger(), theirs);  // held already: nothing comes
  ASSERT_THAT(again, Succeeds());
  EXPECT_EQ(again->received, 0u);
  auto counted = count_commits(ledger(), base_, theirs);
  ASSERT_THAT(counted, Succeeds());
  EXPECT_EQ(*counted, 2u);
}

TEST_F(HistorySync, ChangesMadeOutsideAreRecordedButWhatAnotherMachineRefusesStays) {
  put({{"rates.toml", "x = 1\n"}, {"plugins/run.sh", "#!/bin/sh\n"}, {"keys/id_ada", "secret\n"},
       {"plugins/p/__pycache__/p.cpython-311.pyc", "\x01"}, {"notes.txt", "n\n"}});
  fs::permissions(ledger() / "plugins/run.sh", fs::perms::owner_exec, fs::perm_options::add);
  fs::create_symlink("../rates.toml", ledger() / "plugins/link");
  // The key file and the compiled Python are not listed as pending, while the text file, the link
  // and the executable are.
  auto pending = pending_paths(ledger());
  ASSERT_THAT(pending, Succeeds());
  EXPECT_EQ(*pending, (std::vector<std::string>{"notes.txt", "plugins/link", "plugins/run.sh",
                                                "rates.toml"}));
  // Without a tip from another machine, only the outside changes are recorded: rates.toml is
  // committed, and each refused file is reported in left_out with its reason and left untracked.
  auto synced = sync_local(ledger(), std::nullopt);
  ASSERT_THAT(synced, Succeeds());
  EXPECT_EQ(synced->left_out,
            (std::vector<std::string>{
                "notes.txt is not a file of the ledger",
                "plugins/link is a symbolic link, and the ledger holds plain files only",
                "plugins/run.sh is an executable file, and the ledger holds plain files only"}));
  EXPECT_EQ(git("log -1 --format=%s"), "changes made outside quor: rates.toml");
  EXPECT_EQ(git("status --porcelain -uall"),
            "?? notes.txt\n?? plugins/link\n?? plugins/p/__pycache__/p.cpython-311.pyc\n"
            "?? plugins/run.sh");
}

TEST_F(HistorySync, AMergeKeepsBothRecordsOfADayDeliveredFromBothMachines) {
  const char* sent = "timesheets/acme/2025-03-03.json.sent";
  std::string theirs = commit("theirs", {{sent, "theirs\n"}, {"rates.toml", "x = 1\n"}});
  commit("mine", {{sent, "mine\n"}});
  // Both sides changed the delivered file; the merge keeps this machine's copy at its own path and
  // the other's under ".other", and theirs becomes the merge commit's second parent.
  auto synced = sync_local(ledger(), theirs);
  ASSERT_THAT(synced, Succeeds());
  EXPECT_EQ(synced->received, 1u);
  EXPECT_EQ(git("rev-parse HEAD^2"), theirs);
  EXPECT_EQ(read(sent), "mine\n");
  EXPECT_EQ(read(std::string(sent) + ".other"), "theirs\n");
  EXPECT_EQ(read("rates.toml"), "x = 1\n");
  ASSERT_EQ(synced->notes.size(), 1u);
  EXPECT_TRUE(synced->notes[0].starts_with(
      "timesheets/acme/2025-03-03: 2025-03-03 was delivered to acme from both machines"));
  // The subject lists the paths the merge brought in, sorted.
  EXPECT_EQ(git("log -1 --format=%s"),
            "sync: rates.toml, timesheets/acme/2025-03-03.json.sent.other");
  EXPECT_EQ(git("status --porcelain"), "");
  // Anything else both changed stops the merge, nothing moved.
  std::string plan = commit("theirs", {{"plans/p.toml", "a = 1\n"}});
  commit("mine", {{"plans/p.toml", "a = 2\n"}});
  std::string mine = git("rev-parse HEAD");
  // A plan changed differently on both sides cannot be merged, so the sync stops and HEAD stays at
  // this machine's commit.
  EXPECT_THAT(sync_local(ledger(), plan),
              FailsWith("Sync stopped, nothing changed: plans/p.toml cannot be merged: it changed "
                        "on both machines in ways that do not merge"));
  EXPECT_EQ(git("rev-parse HEAD"), mine);
}

}  // namespace
}  // namespace quor::history
