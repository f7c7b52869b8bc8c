// The index rewritten entry by entry, checked against what the git command
// makes of the same change (its own `git add`, its trees, its status).
#include <git2.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>

#include "history/index_checksums.hpp"
#include "history/index_file.hpp"
#include "history/sha1.hpp"
#include "quor/utils/strings.hpp"
#include "support/memory_storage.hpp"
#include "support/shell.hpp"

namespace quor::history {

using quor::testing::shell_output;

namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::Succeeds;

std::string hex(const Sha1Digest& digest) {
  std::string out;
  for (unsigned char c : digest) {
    out += "0123456789abcdef"[c >> 4];
    out += "0123456789abcdef"[c & 15];
  }
  return out;
}

TEST(HistorySha1, DigestsKnownInputsOnEitherPath) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1'000'000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {std::string(64, 'x'), "bb2fa3ee7afb9f54c6dfb5d021f14b1ffe40c163"},
  };
  for (const auto& [input, digest] : cases) {
    SCOPED_TRACE(input.substr(0, 20));
    EXPECT_EQ(hex(sha1(input, true)), digest);
    EXPECT_EQ(hex(sha1(input, false)), digest);
    Sha1 pieces;  // fed in uneven pieces across block boundaries
    for (size_t at = 0; at < input.size(); at += 37) pieces.update(input.substr(at, 37));
    EXPECT_EQ(hex(pieces.finish()), digest);
  }
}

// A repository made and inspected by the git command, with no user or system
// configuration and a known author.
class HistoryIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    quor::testing::isolate_git(home_.path().string());
    git_libgit2_init();
    fs::create_directories(ledger());
    git("init -q -b main");
    for (const char* path : {"config.toml", "logs/2026-01-01.toml", "logs/2026-01-02.toml",
                             "logs/2026-01-03.toml", "plans/one.toml"}) {
      put(path, std::string(path) + "\n");
    }
    git("add -A");
    git("commit -q -m first");  // leaves the cached trees in the index
  }
  void TearDown() override { git_libgit2_shutdown(); }

  fs::path ledger() const { return dir_.path() / "ledger"; }
  std::string index_path() const { return (ledger() / ".git" / "index").string(); }

  void put(const std::string& path, const std::string& text) {
    fs::create_directories((ledger() / path).parent_path());
    std::ofstream(ledger() / path, std::ios::binary) << text;
  }

  // `command` run by the shell in `where` (the ledger by default): its
  // output, trailing newline dropped.
  std::string sh(const std::string& command, const fs::path& where = {}) {
    return shell_output("cd '" + (where.empty() ? ledger() : where).string() + "' && " + command);
  }
  std::string git(const std::string& args, const fs::path& where = {}) {
    return sh("git " + args, where);
  }

  // The path as on disk now, its blob stored, as a change records it.
  PathUpdate on_disk(const std::string& path) {
    PathUpdate update{path, std::nullopt, 0100644, std::nullopt};
    struct stat st {};
    if (::lstat((ledger() / path).c_str(), &st) != 0) return update;
    git_oid id;
    EXPECT_EQ(git_oid_fromstr(&id, git("hash-object -w -- " + path).c_str()), 0);
    update.blob = id;
    update.disk = st;
    return update;
  }

  std::string index_bytes() {
    std::ifstream in(index_path(), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  // Some thousands of days dated in the past, so that no entry is as new as
  // the index (racy ones are read back, which is not what these look at).
  void commit_days(int from, int to) {
    sh(format("mkdir -p logs && for i in $(seq {} {}); do echo $i > logs/day-$i.toml; done && "
              "touch -d 2020-01-01 logs/day-*",
              from, to));
    git("add -A");
    git("commit -q -m days");
  }

  // Writes `paths` with `text` and records them in the index, which must
  // then hold its whole bytes' checksum and the states saved for it.
  void change(const std::vector<std::string>& paths, const std::string& text) {
    std::vector<PathUpdate> updates;
    for (const std::string& path : paths) {
      put(path, text);
      updates.push_back(on_disk(path));
    }
    auto done = update_index_file(index_path(), ledger().string(), updates);
    ASSERT_THAT(done, Succeeds());
    EXPECT_EQ(*done, IndexUpdate::kWritten);
    std::string bytes = index_bytes();
    std::string_view before_sum = std::string_view(bytes).substr(0, bytes.size() - 20);
    Sha1Digest sum = sha1(before_sum, false);
    EXPECT_EQ(bytes.substr(bytes.size() - 20),
              std::string(reinterpret_cast<const char*>(sum.data()), sum.size()));
    struct stat st {};
    ASSERT_EQ(::stat(index_path().c_str(), &st), 0);
    std::optional<IndexChecksums> saved =
        read_index_checksums(checksums_path(index_path()), bytes.size());
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->identity, IndexIdentity::of(st));
    EXPECT_EQ(saved->checksum, sum);
    StatedHash reference;
    reference.update(before_sum);
    EXPECT_EQ(saved->states, reference.states());
  }

  ScratchDir dir_;

 private:
  ScratchDir home_;
};

TEST_F(HistoryIndex, TouchedEntriesAndCachedTreesMatchGitsOwnAdd) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::optional<std::string>>> writes;  // none: removed
  };
  const Case cases[] = {
      {"one day rewritten", {{"logs/2026-01-02.toml", "changed\n"}}},
      {"a day after the last", {{"logs/2026-01-09.toml", "new\n"}}},
      {"a day between two", {{"logs/2026-01-02b.toml", "new\n"}}},
      {"a day removed", {{"logs/2026-01-01.toml", std::nullopt}}},
      {"a new folder and the root",
       {{"config.toml", "tz\n"}, {"a/b/c.toml", "deep\n"}, {"zz.toml", "last\n"}}},
      {"several at once",
       {{"logs/2026-01-01.toml", std::nullopt}, {"logs/2026-01-03.toml", "again\n"},
        {"logs/2026-01-00.toml", "first\n"}, {"plans/one.toml", std::nullopt}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    git("reset -q --hard");
    git("clean -qfdx");
    std::vector<std::string> paths;
    for (const auto& [path, text] : c.writes) {
      if (text) put(path, *text);
      else fs::remove(ledger() / path);
      paths.push_back(path);
    }
    fs::path theirs = dir_.path() / "theirs";
    fs::remove_all(theirs);
    fs::copy(ledger(), theirs, fs::copy_options::recursive);
    std::string listed;
    for (const std::string& path : paths) listed += " '" + path + "'";
    git("add -A --" + listed, theirs);
    std::vector<PathUpdate> updates;
    for (const std::string& path : paths) updates.push_back(on_disk(path));
    auto done = update_index_file(index_path(), ledger().string(), updates);
    ASSERT_THAT(done, Succeeds());
    EXPECT_EQ(*done, IndexUpdate::kWritten);
    EXPECT_EQ(git("ls-files -s"), git("ls-files -s", theirs));
    // write-tree reuses the cached trees: a folder left marked fresh would
    // give the tree from before the change.
    EXPECT_EQ(git("write-tree"), git("write-tree", theirs));
    EXPECT_EQ(git("status --porcelain"), git("status --porcelain", theirs));
    EXPECT_EQ(git("diff-files --name-only"), "");  // the stat data match, no refresh
    EXPECT_EQ(git("fsck --no-progress --no-dangling"), "");
  }
}

// An index of some 200 kB, as years of days make: its new checksum starts
// from the state before the first changed byte, at the start, the middle or
// the end; from a whole check when git wrote the index last (reset), from the
// states saved beside it when this code did.
TEST_F(HistoryIndex, ALargeIndexGetsTheChecksumOfItsWholeBytes) {
  commit_days(1000, 3400);
  ASSERT_GT(fs::file_size(index_path()), size_t{3} * (64 << 10));
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"logs/day-3400.toml"}, "M  logs/day-3400.toml"},
      {{"logs/day-2200.toml"}, "M  logs/day-2200.toml"},
      {{"logs/day-3401.toml"}, "A  logs/day-3401.toml"},
      {{"config.toml", "plans/one.toml"}, "M  config.toml\nM  plans/one.toml"},
  };
  for (const auto& [paths, status] : cases) {
    SCOPED_TRACE(status);
    git("reset -q --hard");
    git("clean -qfdx");
    for (const char* text : {"changed\n", "again\n"}) {
      SCOPED_TRACE(text);
      change(paths, text);
      EXPECT_EQ(git("status --porcelain"), status);  // git reads it: its checksum holds
      EXPECT_EQ(git("diff-files --name-only"), "");
    }
  }
}

// The saved states are a hint: damaged, forged or gone, the index written
// still gets its true checksum (and the states are saved anew).
TEST_F(HistoryIndex, ADamagedOrForgedSavedFileStillGivesTheTrueChecksum) {
  commit_days(1000, 1300);  // some 24 kB: states to resume from past the first
  ASSERT_GT(fs::file_size(index_path()), 2 * kStateEvery);
  std::string saved_path = checksums_path(index_path());
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"a flipped byte",
       [&] {
         std::fstream file(saved_path, std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(150);
         file.put('\x7f');
       }},
      {"forged states for this very index",
       [&] {
         std::string bytes = index_bytes();
         std::optional<IndexChecksums> saved = read_index_checksums(saved_path, bytes.size());
         ASSERT_TRUE(saved.has_value());
         for (Sha1::State& state : saved->states) state[1] ^= 0x40;
         save_index_checksums(saved_path, *saved);
       }},
      {"removed", [&] { fs::remove(saved_path); }},
  };
  for (const auto& [name, damage] : cases) {
    SCOPED_TRACE(name);
    change({"logs/day-1290.toml"}, "first\n");
    damage();
    change({"logs/day-1290.toml"}, std::string(name) + "\n");
    EXPECT_EQ(git("status --porcelain"), "M  logs/day-1290.toml");
    EXPECT_EQ(git("fsck --no-progress --no-dangling"), "");
    fs::remove(saved_path);
  }
}

TEST_F(HistoryIndex, OtherFormsAreLeftToLibgit2WithNothingWritten) {
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"no index", [&] { fs::remove(index_path()); }},
      {"version 4", [&] { git("update-index --index-version 4"); }},
      {"an untracked cache",
       [&] { git("-c core.untrackedCache=true status --porcelain >/dev/null"); }},
      {"a wrong checksum",
       [&] {
         std::fstream file(index_path(), std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(100);
         file.put('\x7f');
       }},
      {"a name shorter than its entry's flags say, under a true checksum",
       [&] {
         std::string bytes = index_bytes();
         bytes[12 + 61] = static_cast<char>(bytes[12 + 61] - 1);  // the first entry's length
         bytes.resize(bytes.size() - 20);
         Sha1Digest sum = sha1(bytes, false);
         bytes.append(reinterpret_cast<const char*>(sum.data()), sum.size());
         std::ofstream(index_path(), std::ios::binary | std::ios::trunc) << bytes;
       }},
      {"a conflict on the path",
       [&] {
         std::string blob = git("hash-object -w config.toml");
         sh("printf '0 " + std::string(40, '0') + "\\tlogs/2026-01-02.toml\\n100644 " + blob +
            " 1\\tlogs/2026-01-02.toml\\n100644 " + blob +
            " 2\\tlogs/2026-01-02.toml\\n' | git update-index --index-info");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(index_path());
    git("reset -q --hard");
    c.make();
    std::string before = fs::exists(index_path()) ? index_bytes() : "";
    put("logs/2026-01-02.toml", "changed\n");
    auto done = update_index_file(index_path(), ledger().string(), {on_disk("logs/2026-01-02.toml")});
    ASSERT_THAT(done, Succeeds());
    EXPECT_EQ(*done, IndexUpdate::kLeftToLibgit2);
    EXPECT_EQ(fs::exists(index_path()) ? index_bytes() : "", before);
    EXPECT_FALSE(fs::exists(index_path() + ".lock"));
  }
}

TEST_F(HistoryIndex, AnotherWritersLockIsLeftInPlace) {
  std::string before = index_bytes();
  std::ofstream(index_path() + ".lock") << "theirs";
  put("logs/2026-01-02.toml", "changed\n");
  auto done = update_index_file(index_path(), ledger().string(), {on_disk("logs/2026-01-02.toml")});
  ASSERT_THAT(done, Succeeds());
  EXPECT_EQ(*done, IndexUpdate::kLocked);
  EXPECT_EQ(index_bytes(), before);
  std::ifstream lock(index_path() + ".lock");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(lock), {}), "theirs");
}

// A file changed after it was added, in the tick the index was written, so
// that its size and times still match its entry: once the index is newer,
// only a smudged size makes git look at its content again.
TEST_F(HistoryIndex, AnEntryAsNewAsTheIndexIsSmudgedWhenItsFileChanged) {
  std::string then = format("@{}", static_cast<long>(std::time(nullptr)) - 10);
  put("plans/one.toml", "aaaa\n");
  sh("touch -d " + then + " plans/one.toml && git add plans/one.toml");
  put("plans/one.toml", "bbbb\n");
  sh("touch -d " + then + " plans/one.toml .git/index");
  put("logs/2026-01-02.toml", "changed\n");
  auto done = update_index_file(index_path(), ledger().string(), {on_disk("logs/2026-01-02.toml")});
  ASSERT_THAT(done, Succeeds());
  EXPECT_EQ(*done, IndexUpdate::kWritten);
  EXPECT_EQ(git("-c core.trustctime=false diff-files --name-only"), "plans/one.toml");
}

}  // namespace
}  // namespace quor::history
