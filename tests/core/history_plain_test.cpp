// Recording in a repository of the plain shape without libgit2, checked
// against git itself and against the libgit2 way the same change is
// recorded in any other shape: the same commit bytes, refs and reflog lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>

#include "history/author.hpp"
#include "history/config_text.hpp"
#include "history/loose_read.hpp"
#include "history/stored_object.hpp"
#include "history/repository.hpp"
#include "quor/history/recording.hpp"
#include "support/memory_storage.hpp"
#include "support/shell.hpp"

namespace quor::history {
namespace {

namespace fs = std::filesystem;
using quor::testing::shell_output;
using testing::ScratchDir;
using testing::Succeeds;

constexpr std::time_t kWhen = 1765000000;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A ledger's repository as `quor history enable` leaves it (git's own init,
// quor's settings), in a zone east of UTC by a part hour, commits stamped at
// a fixed time.
class PlainRecording : public ::testing::Test {
 protected:
  void SetUp() override {
    quor::testing::isolate_git(home_.path().string());
    ::setenv("TZ", "XST-5:30", 1);
    ::tzset();
    fix_commit_time(kWhen);
    fs::create_directories(ledger());
    git(ledger(), "init -q -b main");
    git(ledger(), "config gc.reflogExpire never");
    put(ledger(), "days/a.log", "one\n");
    put(ledger(), "config.toml", "x = 1\n");
  }
  void TearDown() override {
    fix_commit_time(std::nullopt);
    ::unsetenv("TZ");
    ::tzset();
  }

  fs::path ledger() const { return dir_.path() / "ledger"; }

  static void put(const fs::path& ledger, const std::string& path, const std::string& text) {
    fs::create_directories((ledger / path).parent_path());
    std::ofstream(ledger / path, std::ios::binary) << text;
  }
  static std::string git(const fs::path& ledger, const std::string& args) {
    return shell_output("git -C '" + ledger.string() + "' " + args);
  }
  // A copy of the ledger beside it.
  fs::path copy(const std::string& name) {
    fs::path to = dir_.path() / name;
    fs::copy(ledger(), to, fs::copy_options::recursive);
    return to;
  }
  static bool plain(const fs::path& ledger) {
    Result<Repository> repo = Repository::open(ledger);
    return repo && repo->plain();
  }

  ScratchDir home_;
  ScratchDir dir_;
};

// The same change made by git's plumbing at the same time, its reflog lines
// written by git's update-ref.
void git_records(const fs::path& ledger, const std::string& paths, const std::string& subject,
                 const std::string& action) {
  std::string env = "GIT_AUTHOR_DATE='@" + std::to_string(kWhen) + " +0530' GIT_COMMITTER_DATE='@" +
                    std::to_string(kWhen) + " +0530' ";
  std::string at = "git -C '" + ledger.string() + "' ";
  std::string old = shell_output(at + "rev-parse -q --verify HEAD");
  shell_output(at + "add -A -- " + paths);
  std::string tree = shell_output(at + "write-tree");
  std::string parent = old.empty() ? "" : " -p " + old;
  std::string made =
      shell_output(env + at + "commit-tree" + parent + " -m '" + subject + "' " + tree);
  shell_output(env + at + "update-ref -m '" + action + ": " + subject + "' refs/heads/main " +
               made + " " + (old.empty() ? std::string(40, '0') : old));
}

TEST_F(PlainRecording, WritesWhatGitAndLibgit2WriteForTheSameChanges) {
  fs::path by_git = copy("by_git");
  fs::path by_libgit2 = copy("by_libgit2");
  // An include sends every change of this copy through libgit2.
  put(dir_.path(), "empty.cfg", "");
  git(by_libgit2, "config include.path '" + (dir_.path() / "empty.cfg").string() + "'");
  EXPECT_TRUE(plain(ledger()));
  EXPECT_FALSE(plain(by_libgit2));

  auto each = [&](auto&& change) {
    for (const fs::path& where : {ledger(), by_libgit2}) change(where);
  };
  each([](const fs::path& l) {
    ASSERT_THAT(commit_paths(l, {"config.toml", "days/a.log"}, "history enabled", "quor-setup"),
                Succeeds());
  });
  git_records(by_git, "config.toml days/a.log", "history enabled", "quor-setup");
  // After git packs every object, the head commit and trees are read from
  // the pack; what a change writes next is plain again.
  for (const fs::path& where : {ledger(), by_libgit2, by_git}) git(where, "repack -adq");
  each([](const fs::path& l) {
    put(l, "days/a.log", "one\ntwo\n");
    put(l, "days/b.log", "new\n");
    ASSERT_THAT(commit_paths(l, {"days/a.log", "days/b.log"}, "start  Bench\tnow", "quor"),
                Succeeds());
  });
  put(by_git, "days/a.log", "one\ntwo\n");
  put(by_git, "days/b.log", "new\n");
  git_records(by_git, "days/a.log days/b.log", "start  Bench\tnow", "quor");
  each([](const fs::path& l) {
    fs::remove(l / "days/a.log");
    ASSERT_THAT(commit_paths(l, {"days/a.log"}, "cancel", "quor"), Succeeds());
  });
  fs::remove(by_git / "days/a.log");
  git_records(by_git, "days/a.log", "cancel", "quor");

  std::string head = git(ledger(), "rev-parse HEAD");
  EXPECT_EQ(git(by_git, "rev-parse HEAD"), head);  // same ids: the same bytes
  EXPECT_EQ(git(by_libgit2, "rev-parse HEAD"), head);
  EXPECT_THAT(git(ledger(), "cat-file -p HEAD"),
              ::testing::HasSubstr("committer Tester <tester@example.org> 1765000000 +0530"));
  for (const char* log : {".git/logs/HEAD", ".git/logs/refs/heads/main"}) {
    EXPECT_EQ(slurp(ledger() / log), slurp(by_git / log)) << log;
    // libgit2 stamps its reflog lines by its own clock: the rest is the same.
    std::regex stamp("> [0-9]+ [+-][0-9]{4}\t");
    EXPECT_EQ(std::regex_replace(slurp(ledger() / log), stamp, "> T\t"),
              std::regex_replace(slurp(by_libgit2 / log), stamp, "> T\t"))
        << log;
  }
  EXPECT_EQ(slurp(ledger() / ".git/refs/heads/main"), head + "\n");
  EXPECT_EQ(git(ledger(), "fsck --strict --no-dangling"), "");
  EXPECT_EQ(git(ledger(), "status --porcelain"), "");
  EXPECT_EQ(git(ledger(), "reflog -1 --format=%gs"), "quor: cancel");
  EXPECT_FALSE(fs::exists(ledger() / ".git/refs/heads/main.lock"));
  EXPECT_TRUE(plain(ledger()));
}

// Shapes the plain way does not write: each is recorded through libgit2.
struct Shape {
  const char* name;
  const char* setup;  // git arguments run in the ledger after its first change
  bool recordable;    // whether libgit2 records in it
};

class PlainShapes : public PlainRecording, public ::testing::WithParamInterface<Shape> {};

TEST_P(PlainShapes, AreLeftToLibgit2) {
  ASSERT_THAT(commit_paths(ledger(), {"config.toml", "days/a.log"}, "history enabled", "quor"),
              Succeeds());
  ASSERT_TRUE(plain(ledger()));
  shell_output("cd '" + ledger().string() + "' && " + GetParam().setup);
  EXPECT_FALSE(plain(ledger()));
  if (!GetParam().recordable) return;
  put(ledger(), "days/a.log", "edited\n");
  ASSERT_THAT(commit_paths(ledger(), {"days/a.log"}, "edit", "quor"), Succeeds());
  EXPECT_EQ(git(ledger(), "log -1 --format=%s"), "edit");
  EXPECT_EQ(git(ledger(), "fsck --strict --no-dangling"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Fallback, PlainShapes,
    ::testing::Values(
        Shape{"PackedBranch", "git pack-refs --all", true},
        Shape{"DetachedHead", "git checkout -q --detach", true},
        Shape{"IncludeInConfig", "git config include.path /dev/null", true},
        Shape{"QuotedValue", "printf '[user]\\n\\tname = \"A  B\"\\n' >> .git/config", true},
        Shape{"SharedRepository", "git config core.sharedRepository group", true},
        Shape{"ReflogsAlways", "git config core.logAllRefUpdates always", true},
        Shape{"ReflogsOff", "git config core.logAllRefUpdates false", true},
        Shape{"Fsync", "git config core.fsync objects", true},
        Shape{"Alternates",
              "mkdir ../alt && echo \"$(pwd)/../alt\" > .git/objects/info/alternates", true},
        Shape{"Sha256", "git config core.repositoryformatversion 1 && "
                        "git config extensions.objectFormat sha256", false},
        Shape{"UnknownVersion", "git config core.repositoryformatversion 2", false},
        Shape{"GitFile",
              "mv .git ../elsewhere.git && echo \"gitdir: $(pwd)/../elsewhere.git\" > .git",
              false}),
    [](const ::testing::TestParamInfo<Shape>& info) { return info.param.name; });

TEST_F(PlainRecording, ABranchMovedOrLockedByAnotherWriterIsLeftAlone) {
  ASSERT_THAT(commit_paths(ledger(), {"config.toml", "days/a.log"}, "history enabled", "quor"),
              Succeeds());
  for (bool locked : {false, true}) {
    Result<Repository> repo = Repository::open(ledger());
    ASSERT_TRUE(repo && repo->plain());
    std::string other;
    if (locked) {
      put(ledger(), ".git/refs/heads/main.lock", "");
      other = git(ledger(), "rev-parse HEAD");
    } else {
      git(ledger(), "commit -q --allow-empty -m other");
      other = git(ledger(), "rev-parse HEAD");
    }
    Result<git_oid> blob = repo->write_blob("changed\n");
    ASSERT_TRUE(blob);
    auto made = repo->commit({{"days/a.log", *blob, 0100644, std::nullopt}}, "edit", "quor");
    ASSERT_FALSE(made);
    EXPECT_THAT(made.error().outermost(),
                ::testing::HasSubstr(locked ? "main.lock exists" : "another writer moved it"));
    EXPECT_EQ(git(ledger(), "rev-parse HEAD"), other);
    EXPECT_EQ(fs::exists(ledger() / ".git/refs/heads/main.lock"), locked);
    EXPECT_EQ(git(ledger(), "reflog -1 --format=%gs"), "commit: other");
    fs::remove(ledger() / ".git/refs/heads/main.lock");
  }
  // The next change goes on the other writer's commit, which git deflated.
  std::string other = git(ledger(), "rev-parse HEAD");
  put(ledger(), "days/a.log", "after\n");
  ASSERT_THAT(commit_paths(ledger(), {"days/a.log"}, "after", "quor"), Succeeds());
  EXPECT_EQ(git(ledger(), "rev-parse HEAD~1"), other);
  EXPECT_EQ(git(ledger(), "fsck --strict --no-dangling"), "");
  EXPECT_TRUE(plain(ledger()));
}

// A ref put there by someone else is read whole or not at all: a fifo is
// refused at once rather than waited on, and so is a folder.
TEST(PlainFiles, OnlyRegularFilesAreRead) {
  ScratchDir dir;
  std::string fifo = (dir.path() / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_whole_file(fifo), std::nullopt);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(read_whole_file(dir.path().string()), std::nullopt);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(read_whole_file((dir.path() / "absent").string()), std::nullopt);
  EXPECT_EQ(errno, ENOENT);
  std::ofstream(dir.path() / "ref") << "text\n";
  EXPECT_EQ(read_whole_file((dir.path() / "ref").string()), "text\n");
}

// A stored object over several 64 kB blocks reads back whole; a stream
// damaged anywhere (its framing, its checksum, its header) is not read
// plainly but left to libgit2.
TEST(PlainFiles, StoredObjectsReadBackAndDamageIsRefused) {
  ScratchDir dir;
  std::string objects = (dir.path() / "objects").string();
  fs::create_directory(objects);
  std::string body;
  for (int i = 0; body.size() < 200000; ++i) body += "100644 " + std::to_string(i) + ".toml" + '\0';
  const std::string id = "ab" + std::string(38, '1');
  ASSERT_THAT(write_stored_object(objects, id, "tree", body), Succeeds());
  EXPECT_EQ(read_stored_object(objects, id, "tree"), body);
  EXPECT_EQ(read_stored_object(objects, id, "blob"), std::nullopt);

  fs::path file = dir.path() / "objects" / "ab" / std::string(38, '1');
  std::string good;
  {
    std::ifstream in(file, std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), {});
  }
  auto damaged = [&](const std::function<void(std::string&)>& damage) {
    std::string bytes = good;
    damage(bytes);
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    return read_stored_object(objects, id, "tree");
  };
  EXPECT_EQ(damaged([](std::string& b) { b.back() ^= 1; }), std::nullopt);  // checksum
  EXPECT_EQ(damaged([](std::string& b) { b.pop_back(); }), std::nullopt);   // cut short
  EXPECT_EQ(damaged([](std::string& b) { b += 'x'; }), std::nullopt);       // trailing byte
  EXPECT_EQ(damaged([](std::string& b) { b[2] |= 2; }), std::nullopt);      // compressed block
  EXPECT_EQ(damaged([](std::string& b) { b[5] ^= 1; }), std::nullopt);      // length check
  EXPECT_EQ(damaged([](std::string& b) { b[1] ^= 1; }), std::nullopt);      // zlib header
  EXPECT_EQ(damaged([](std::string& b) { b[7] = 'T'; }), std::nullopt);     // type
  EXPECT_EQ(damaged([](std::string& b) { b.resize(40); }), std::nullopt);
  EXPECT_EQ(damaged([](std::string&) {}), body);
}

// A file's id is the one git gives it, at every length around SHA-1's
// 64-byte blocks and over many blocks, whatever the bytes.
TEST(PlainFiles, BlobIdsAreGitsForEveryLength) {
  ScratchDir dir;
  quor::testing::isolate_git(dir.path().string());
  for (size_t size : {0, 1, 44, 45, 55, 56, 63, 64, 65, 119, 120, 4096, 70001}) {
    std::string data;
    for (size_t i = 0; i < size; ++i) data += static_cast<char>((i * 131 + size) % 256);
    fs::path file = dir.path() / "file";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << data;
    Result<git_oid> id = Repository::blob_id(data);
    ASSERT_THAT(id, Succeeds());
    EXPECT_EQ(oid_text(*id), shell_output("git hash-object '" + file.string() + "'"))
        << size;
  }
}

// Each text, and what the strict reader makes of it (none: left to libgit2).
TEST(PlainConfigText, ReadsOnlyWhatItFullyUnderstands) {
  using Entries = std::vector<ConfigEntry>;
  struct Case {
    const char* text;
    std::optional<Entries> read;
  };
  const Case cases[] = {
      {"[user]\n\tname = Ann  Other \n\temail=a@b.org\n", Entries{{"user.name", "Ann  Other"},
                                                                   {"user.email", "a@b.org"}}},
      {"# c\n; c\n[User]\nName = X\n[remote \"Origin\"]\n\turl = /x/y\n",
       Entries{{"user.name", "X"}, {"remote.Origin.url", "/x/y"}}},
      {"\xEF\xBB\xBF[core]\r\n\tbare = false\r\n", Entries{{"core.bare", "false"}}},
      {"[user]\n\tname = \"quoted\"\n", std::nullopt},
      {"[user]\n\tname = a\\\n b\n", std::nullopt},
      {"[user]\n\tname = a # comment\n", std::nullopt},
      {"[user]\n\tname = a\tb\n", std::nullopt},
      {"[user]\n\tname\n", std::nullopt},
      {"[user] name = a\n", std::nullopt},
      {"[user.sub]\nx = 1\n", std::nullopt},
      {"[sec \"a\\\"b\"]\nx = 1\n", std::nullopt},
      {"[include]\n\tpath = x\n", std::nullopt},
      {"[includeIf \"gitdir:/x/\"]\n\tpath = x\n", std::nullopt},
      {"name = orphan\n", std::nullopt},
      {"[user]\n\t1name = a\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_config_text(c.text), c.read) << c.text;
}

TEST(PlainIdentity, ConfiguredNamesAreReadPlainlyOrByLibgit2) {
  ScratchDir home;
  quor::testing::isolate_git(home.path().string());
  for (const char* name : {"GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_NAME",
                           "GIT_COMMITTER_EMAIL"}) {
    ::unsetenv(name);
  }
  std::string git_dir = home.path().string();
  std::string global = (home.path() / "global.cfg").string();
  ::setenv("GIT_CONFIG_GLOBAL", global.c_str(), 1);
  const std::pair<std::string, std::string> cases[][2] = {
      {{"[user]\n\tname = G\n\temail = g@x\n", "[user]\n\tname = Local  Name\n"},
       {"Local  Name", "g@x"}},
      {{"[user]\n\tname = G\n", "[user]\n\tname = \"Quoted  \\\"N\\\"\"\n\temail = q@x\n"},
       {"Quoted  \"N\"", "q@x"}},
      {{"[user]\n\temail = g@x ; note\n\tname = G\n", ""}, {"G", "g@x"}},
  };
  for (const auto& c : cases) {
    std::ofstream(global) << c[0].first;
    std::ofstream(git_dir + "/config") << c[0].second;
    Authors who = commit_authors(git_dir);
    EXPECT_EQ(who.author.name, c[1].first);
    EXPECT_EQ(who.committer.email, c[1].second);
  }
  quor::testing::isolate_git(home.path().string());
}

}  // namespace
}  // namespace quor::history
