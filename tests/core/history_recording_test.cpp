/*
 * Tests how ledger changes are recorded in a git history. commit_paths commits exactly the paths
 * it is given. record_change takes a journal of each written path and its content before the
 * command. It first commits any hand edits, as they stood before the command, as a "changes made
 * outside quor" commit, and then commits the command's own change. recorded_paths filters a
 * journal down to ledger files, and changed_since compares files with the contents a journal
 * noted. Each fixture test starts from a repository made by libgit2, with git isolated to a
 * scratch home, and checks the outcome through the git command.
 */
#include "quor/history/recording.hpp"

#include <git2.h>

#include <cstdlib>
#include <fstream>

#include "support/memory_storage.hpp"
#include "support/shell.hpp"

namespace quor::history {

using quor::testing::shell_output;

namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::Succeeds;

// A ledger whose repository libgit2 made, checked with the git command in a
// fixed environment (no user or system configuration, a known author).
class HistoryRecording : public ::testing::Test {
 protected:
  void SetUp() override {
    // Isolation comes first so that neither libgit2 nor the git command reads the real user's
    // configuration; the repository is freed before shutdown so no libgit2 object outlives the
    // library's global state.
    quor::testing::isolate_git(home_.path().string());
    git_libgit2_init();
    git_repository* repo = nullptr;
    ASSERT_EQ(git_repository_init(&repo, ledger().c_str(), 0), 0);
    git_repository_free(repo);
    git_libgit2_shutdown();
  }

  const fs::path& ledger() const { return dir_.path(); }

  void put(const std::string& path, const std::string& text) {
    // The parent folders are made first because the stream does not create them; binary mode keeps
    // "\n" as written, so git show compares byte for byte.
    fs::create_directories((ledger() / path).parent_path());
    std::ofstream(ledger() / path, std::ios::binary) << text;
  }

  // `git args` in the ledger: its standard output, trailing newline dropped.
  std::string git(const std::string& args) {
    // With -C, git runs as if started inside the ledger, whatever the test's own working
    // directory.
    return shell_output("git -C '" + ledger().string() + "' " + args);
  }

  // The first change: every file given, as `quor init --git` records them.
  void first_change(const std::vector<std::string>& paths) {
    // The reflog prefix "quor-setup" passed here is what the reflog checks in the tests expect for
    // the first entry.
    ASSERT_THAT(commit_paths(ledger(), paths, "history enabled", "quor-setup"), Succeeds());
  }

  std::vector<JournalEntry> journal(
      const std::vector<std::pair<std::string, std::optional<std::string>>>& entries) {
    std::vector<JournalEntry> out;
    // Paths are given relative to the ledger; an empty before means the file did not exist before
    // the command.
    for (const auto& [path, before] : entries) out.push_back({ledger() / path, before});
    return out;
  }

 private:
  // The home is kept apart from the ledger so git's global configuration never lands inside the
  // repository under test.
  ScratchDir home_;
  ScratchDir dir_;
};

TEST_F(HistoryRecording, CommitsOnlyTheWrittenPathsAndLeavesTheWorkTreeClean) {
  put("config.toml", "timezone = 'UTC'\n");
  put("logs/2026-01-01.toml", "one\n");
  first_change({"config.toml", "logs/2026-01-01.toml"});
  EXPECT_EQ(git("log -1 --format=%s%n%an%n%ae"), "history enabled\nTester\ntester@example.org");
  EXPECT_EQ(git("log -g -1 --format=%gs"), "quor-setup: history enabled");

  put("logs/2026-01-01.toml", "two\n");
  put("logs/2026-01-02.toml", "new\n");
  // Not in the journal, so it is not committed and stays untracked, as the last status check
  // shows.
  put("plans/untouched.toml", "not written by the command\n");
  // The first file's before matches what the first change recorded, and the second did not exist,
  // so no outside commit is made: the log holds just two subjects.
  auto made = record_change(
      ledger(), journal({{"logs/2026-01-01.toml", "one\n"}, {"logs/2026-01-02.toml", {}}}),
      "start 09:00 'Code review'");
  ASSERT_THAT(made, Succeeds());
  // The outer result succeeds and the inner optional holds the new commit's id; it is empty when
  // nothing was committed.
  ASSERT_TRUE(made->has_value());
  EXPECT_EQ(git("rev-parse HEAD"), **made);
  EXPECT_EQ(git("log --format=%s"), "start 09:00 'Code review'\nhistory enabled");
  EXPECT_EQ(git("log -g --format=%gs"),
            "quor: start 09:00 'Code review'\nquor-setup: history enabled");
  EXPECT_EQ(git("show --format= --name-only HEAD"), "logs/2026-01-01.toml\nlogs/2026-01-02.toml");
  EXPECT_EQ(git("show HEAD:logs/2026-01-01.toml"), "two");
  EXPECT_EQ(git("status --porcelain --untracked-files=no"), "");
  // Only the untracked folder shows, so every tracked file matches HEAD.
  EXPECT_EQ(git("status --porcelain"), "?? plans/");
}

TEST_F(HistoryRecording, AnEditByHandIsRecordedFirstAsItWasBeforeTheCommand) {
  put("logs/2026-01-01.toml", "recorded\n");
  put("logs/2026-01-02.toml", "recorded too\n");
  first_change({"logs/2026-01-01.toml", "logs/2026-01-02.toml"});
  put("logs/2026-01-01.toml", "by the command\n");
  put("logs/2026-01-02.toml", "by the command\n");
  // The first file's before differs from what HEAD holds, so it is committed first with that
  // before content; the second's before equals HEAD, so it is left out of the outside commit.
  auto made = record_change(ledger(),
                            journal({{"logs/2026-01-01.toml", "edited by hand\n"},
                                     {"logs/2026-01-02.toml", "recorded too\n"}}),
                            "stop");
  ASSERT_THAT(made, Succeeds());
  EXPECT_EQ(git("log --format=%s -2"),
            "stop\nchanges made outside quor: logs/2026-01-01.toml");
  EXPECT_EQ(git("log -g -2 --format=%gs"),
            "quor: stop\nquor-outside: changes made outside quor: logs/2026-01-01.toml");
  EXPECT_EQ(git("show HEAD~1:logs/2026-01-01.toml"), "edited by hand");
  EXPECT_EQ(git("show --format= --name-only HEAD~1"), "logs/2026-01-01.toml");
  EXPECT_EQ(git("status --porcelain"), "");
}

TEST_F(HistoryRecording, RemovalsAndMoreThanThreeOutsideEditsAreRecorded) {
  std::vector<std::string> paths;
  // Five day logs and one plan, six paths in all, each recorded with the same content.
  for (int day = 1; day <= 5; ++day) {
    paths.push_back("logs/2026-01-0" + std::to_string(day) + ".toml");
    put(paths.back(), "recorded\n");
  }
  put("plans/only.toml", "plan\n");
  paths.push_back("plans/only.toml");
  first_change(paths);
  std::vector<std::pair<std::string, std::optional<std::string>>> entries;
  for (const std::string& path : paths) {
    fs::remove(ledger() / path);
    // Every before differs from the recorded content, so all six land in an outside commit whose
    // subject names the first three and "and 3 more" (6 - 3).
    entries.push_back({path, "hand\n"});
  }
  ASSERT_THAT(record_change(ledger(), journal(entries), "delete"), Succeeds());
  // Skipping one commit passes over the command's own commit at HEAD and shows the outside commit
  // beneath it.
  EXPECT_EQ(git("log -1 --skip=1 --format=%s"),
            "changes made outside quor: logs/2026-01-01.toml, logs/2026-01-02.toml, "
            "logs/2026-01-03.toml and 3 more");
  EXPECT_EQ(git("ls-tree -r HEAD"), "");  // the emptied folders go too
  EXPECT_EQ(git("status --porcelain"), "");
}

TEST_F(HistoryRecording, NothingIsCommittedForFilesAsRecordedOrNeverRecorded) {
  put("config.toml", "same\n");
  first_change({"config.toml"});
  std::string head = git("rev-parse HEAD");
  put("keys/id_alice", "secret");
  put("plugin_state/x.json", "{}");
  put(".config.toml.1.tmp", "scratch");
  // The config's before matches HEAD, and each other path is one recorded_paths refuses or one
  // outside the ledger, so no commit is made.
  auto made = record_change(ledger(),
                            journal({{"config.toml", "same\n"},
                                     {"keys/id_alice", {}},
                                     {"plugin_state/x.json", {}},
                                     {".config.toml.1.tmp", {}},
                                     {".git/config", {}},
                                     {"../elsewhere.toml", {}}}),
                            "config timezone UTC");
  ASSERT_THAT(made, Succeeds());
  EXPECT_EQ(*made, std::nullopt);
  EXPECT_EQ(git("rev-parse HEAD"), head);
}

// Names that sort differently as a file and as a folder ("a-b" before the
// folder "a", which sorts as "a/"), a folder emptied and one made: git's
// fsck checks every tree's order and id, and what it holds.
TEST_F(HistoryRecording, TreesKeepGitsOrderAndDropAFolderLeftEmpty) {
  for (const char* path : {"a.toml", "a-b.toml", "a/x.toml", "a/y/z.toml", "b.toml"}) {
    // Each file holds its own path and a newline, so every blob differs.
    put(path, std::string(path) + "\n");
  }
  first_change({"a.toml", "a-b.toml", "a/x.toml", "a/y/z.toml", "b.toml"});
  fs::remove(ledger() / "a/y/z.toml");
  put("a-b.toml", "edited\n");
  put("a0.toml", "new\n");
  put("a/w/v.toml", "deep\n");
  // Git sorts tree entries as if folders ended in '/': '-' (0x2d) comes before '/' (0x2f), which
  // comes before '0' (0x30). So a-b.toml precedes the folder a, and the folder a precedes a0.toml,
  // as the name-status order below shows.
  ASSERT_THAT(commit_paths(ledger(), {"a/y/z.toml", "a-b.toml", "a0.toml", "a/w/v.toml"},
                           "reshape", "quor"),
              Succeeds());
  EXPECT_EQ(git("fsck --strict --no-progress --no-dangling"), "");
  EXPECT_EQ(git("ls-tree -r --name-only HEAD"), "a-b.toml\na.toml\na/w/v.toml\na/x.toml\na0.toml\nb.toml");
  EXPECT_EQ(git("ls-tree --name-only HEAD a/"), "a/w\na/x.toml");
  EXPECT_EQ(git("show HEAD:a-b.toml"), "edited");
  EXPECT_EQ(git("show --format= --name-status HEAD"),
            "M\ta-b.toml\nA\ta/w/v.toml\nD\ta/y/z.toml\nA\ta0.toml");
  EXPECT_EQ(git("status --porcelain"), "");
}

TEST_F(HistoryRecording, RecordedPathsKeepTheFirstNoteOfEachLedgerFile) {
  // The root "logs/.." resolves to the ledger. "logs/./a.toml" names the same file as
  // "logs/a.toml", so only the first note, "first", is kept. The key without ".pub", the lock
  // under remotes and the plugin state are all dropped.
  auto found = recorded_paths(ledger() / "logs" / "..",
                              journal({{"logs/a.toml", "first"},
                                       {"logs/./a.toml", "second"},
                                       {"keys/id_a.pub", {}},
                                       {"keys/id_a", {}},
                                       {"remotes/x.lock", {}},
                                       {"plugin_state/p/s", {}}}));
  // Keys are paths relative to the ledger; the kept key file has no before.
  std::map<std::string, std::optional<std::string>> expected{{"keys/id_a.pub", std::nullopt},
                                                             {"logs/a.toml", "first"}};
  EXPECT_EQ(found, expected);
}

TEST_F(HistoryRecording, TheAuthorIsTheLedgersConfiguredOneElseQuorAtTheHost) {
  // With these unset, the author falls back: the name "quor" and an email that holds '@'.
  for (const char* name : {"GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_NAME",
                           "GIT_COMMITTER_EMAIL"}) {
    ::unsetenv(name);
  }
  put("a.toml", "a\n");
  first_change({"a.toml"});
  EXPECT_EQ(git("log -1 --format=%an"), "quor");
  EXPECT_TRUE(git("log -1 --format=%ae").find('@') != std::string::npos);
  git("config user.name 'Ledger Owner'");
  git("config user.email owner@example.org");
  put("a.toml", "b\n");
  ASSERT_THAT(commit_paths(ledger(), {"a.toml"}, "edit", "quor"), Succeeds());
  // Once user.name and user.email are set in the ledger, both the author and the committer come
  // from them.
  EXPECT_EQ(git("log -1 --format=%an%n%ae%n%cn"), "Ledger Owner\nowner@example.org\nLedger Owner");
}

TEST(HistoryRecordingRefusal, ALedgerWithoutItsOwnRepositoryIsNotRecordedInAParents) {
  ScratchDir dir;
  git_libgit2_init();
  git_repository* repo = nullptr;
  ASSERT_EQ(git_repository_init(&repo, dir.path().c_str(), 0), 0);
  git_repository_free(repo);
  git_libgit2_shutdown();
  fs::create_directories(dir.path() / "ledger");
  std::ofstream(dir.path() / "ledger" / "a.toml") << "a";
  // The ledger folder has no repository of its own, only its parent does; commit_paths fails
  // instead of committing into the parent's.
  auto made = commit_paths(dir.path() / "ledger", {"a.toml"}, "x", "quor");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().outermost(), "Cannot record the change in history");
}

TEST(HistoryRecordingChanged, TellsWhetherAnyFileNowDiffers) {
  ScratchDir dir;
  std::ofstream(dir.path() / "a") << "now";
  // An unchanged file and a file absent both before and now do not count; a changed content, a
  // file that appeared, or one that vanished each does.
  EXPECT_FALSE(changed_since({{dir.path() / "a", "now"}, {dir.path() / "gone", std::nullopt}}));
  EXPECT_TRUE(changed_since({{dir.path() / "a", "before"}}));
  EXPECT_TRUE(changed_since({{dir.path() / "a", std::nullopt}}));
  EXPECT_TRUE(changed_since({{dir.path() / "gone", "was there"}}));
}

}  // namespace
}  // namespace quor::history
