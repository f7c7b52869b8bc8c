// A large tree's id hashed from its saved states: always git's id for the
// bytes, whatever the saved file holds, resumed only where the states prove
// right; and a ledger changed again and again that git finds sound.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "history/tree_states.hpp"
#include "quor/utils/crypto.hpp"
#include "quor/history/recording.hpp"
#include "support/memory_storage.hpp"
#include "support/shell.hpp"

namespace quor::history {
namespace {

namespace fs = std::filesystem;
using quor::testing::shell_output;
using testing::ScratchDir;
using testing::Succeeds;

std::string hex(const Sha1Digest& id) { return to_hex(id); }

std::string raw(const Sha1Digest& id) {
  return std::string(reinterpret_cast<const char*>(id.data()), id.size());
}

// An entry "100644 d<n>.log\0<id>", its id made from `n` and `salt`.
std::string entry(int n, int salt = 0) {
  char name[32];
  std::snprintf(name, sizeof name, "d%05d.log", n);
  std::string id = raw(sha1(std::to_string(n * 7919 + salt)));
  return std::string("100644 ") + name + '\0' + id;
}

// A tree of `count` entries, in git's order, as the logs folder's is: some
// 2,000 entries make 66 kB.
std::string tree(int count, const std::function<std::string(int)>& make = [](int n) {
  return entry(n);
}) {
  std::string body;
  for (int n = 0; n < count; ++n) body += make(n);
  return body;
}

Sha1Digest whole_id(std::string_view body) {
  Sha1 hash;
  hash.update("tree " + std::to_string(body.size()));
  hash.update("\0", 1);
  hash.update(body);
  return hash.finish();
}

// git's id for the tree's bytes, git checking them as a tree.
std::string git_id(const ScratchDir& dir, const std::string& body) {
  fs::path file = dir.path() / "tree";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << body;
  return shell_output("git hash-object -t tree '" + file.string() + "'");
}

constexpr int kEntries = 2000;
constexpr Sha1::State kMarker{1, 2, 3, 4, 5};

TEST(HistoryTreeStates, IdIsGitsForEveryEditWhateverTheStatesSay) {
  ScratchDir home;
  quor::testing::isolate_git(home.path().string());
  const std::string before = tree(kEntries);
  ASSERT_GT(before.size(), kLargeTree);
  const Sha1Digest before_id = whole_id(before);
  ASSERT_EQ(hex(before_id), git_id(home, before));
  const TreeStates good = hashed_tree(before, std::nullopt, std::nullopt);
  ASSERT_EQ(good.id, before_id);
  const std::string other = tree(kEntries, [](int n) { return entry(n, 1); });

  using Edit = std::function<std::string()>;
  using Damage = std::function<void(std::optional<TreeStates>&, std::string&)>;
  auto salted = [&](int which) {
    return [&, which] { return tree(kEntries, [which](int n) { return entry(n, n == which); }); };
  };
  struct Case {
    const char* name;
    Edit edit;
    Damage damage;
    bool resumes;  // from the saved states rather than from the start
  };
  const Case cases[] = {
      {"the last entry changed", salted(kEntries - 1), {}, true},
      {"a middle entry changed", salted(kEntries / 2), {}, true},
      {"the first entry changed", salted(0), {}, false},
      {"nothing changed", [&] { return before; }, {}, true},
      {"an entry added", [] { return tree(kEntries + 1); }, {}, false},
      {"an entry removed", [] { return tree(kEntries - 1); }, {}, false},
      {"no states saved", salted(kEntries - 1), [](auto& s, auto&) { s.reset(); }, false},
      {"the states of another tree", salted(kEntries - 1),
       [&](auto& s, auto&) { s = hashed_tree(other, std::nullopt, std::nullopt); }, false},
      {"the states of another tree under this one's id", salted(kEntries - 1),
       [&](auto& s, auto&) {
         s = hashed_tree(other, std::nullopt, std::nullopt);
         s->id = before_id;
       },
       false},
      {"the state resumed from forged", salted(kEntries - 1),
       [](auto& s, auto&) { s->states[s->states.size() - 1][2] ^= 1; }, false},
      {"every state forged", salted(kEntries / 2),
       [](auto& s, auto&) {
         for (Sha1::State& state : s->states) state[0] += 1;
       },
       false},
      {"the earlier tree's bytes are not its id's", salted(kEntries - 1),
       [](auto&, auto& earlier) { earlier[earlier.size() - 30] ^= 1; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string after = c.edit();
    std::optional<TreeStates> saved = good;
    // Never resumed from, so a mark of whether the states were taken up.
    saved->states[0] = kMarker;
    std::string earlier = before;
    if (c.damage) c.damage(saved, earlier);
    TreeStates hashed = hashed_tree(after, EarlierTree{earlier, raw(before_id)}, saved);
    EXPECT_EQ(hex(hashed.id), git_id(home, after));
    EXPECT_EQ(hashed.states[0] == kMarker, c.resumes);
    // The states kept are the new tree's, to resume from at the next change.
    TreeStates truth = hashed_tree(after, std::nullopt, std::nullopt);
    EXPECT_EQ(hashed.size, truth.size);
    ASSERT_EQ(hashed.states.size(), truth.states.size());
    EXPECT_TRUE(std::equal(hashed.states.begin() + 1, hashed.states.end(),
                           truth.states.begin() + 1));
  }
}

// The tree patched in place (one entry's id given anew, as a change to today's
// day does) gets git's id for its new bytes and the new tree's states,
// resumed only where the states prove right on the earlier bytes.
TEST(HistoryTreeStates, PatchingOneIdInPlaceGivesGitsIdWhateverTheStatesSay) {
  ScratchDir home;
  quor::testing::isolate_git(home.path().string());
  const std::string before = tree(kEntries);
  const Sha1Digest before_id = whole_id(before);
  const TreeStates good = hashed_tree(before, std::nullopt, std::nullopt);
  const size_t entry_size = entry(0).size();
  const size_t id_offset = entry_size - 20;
  using Damage = std::function<void(std::optional<TreeStates>&, std::string&)>;
  struct Case {
    const char* name;
    int which;  // the entry whose id changes
    Damage damage;
    bool resumes;
  };
  const Case cases[] = {
      {"the last entry", kEntries - 1, {}, true},
      {"a middle entry", kEntries / 2, {}, true},
      {"the first entry", 0, {}, false},
      {"no states saved", kEntries - 1, [](auto& s, auto&) { s.reset(); }, false},
      {"the state resumed from forged", kEntries - 1,
       [](auto& s, auto&) { s->states[s->states.size() - 1][2] ^= 1; }, false},
      {"the earlier tree's bytes are not its id's", kEntries - 1,
       [](auto&, auto& earlier) { earlier[earlier.size() - 30] ^= 1; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<TreeStates> saved = good;
    saved->states[0] = kMarker;
    std::string body = before;
    if (c.damage) c.damage(saved, body);
    std::string after = body;
    const std::string id = raw(sha1("new " + std::to_string(c.which)));
    const size_t at = static_cast<size_t>(c.which) * entry_size + id_offset;
    after.replace(at, id.size(), id);
    TreeStates hashed = patched_tree(body, at, id, raw(before_id), saved);
    EXPECT_EQ(body, after);
    EXPECT_EQ(hex(hashed.id), git_id(home, after));
    EXPECT_EQ(hashed.states[0] == kMarker, c.resumes);
    TreeStates truth = hashed_tree(after, std::nullopt, std::nullopt);
    ASSERT_EQ(hashed.states.size(), truth.states.size());
    EXPECT_TRUE(std::equal(hashed.states.begin() + 1, hashed.states.end(),
                           truth.states.begin() + 1));
  }
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

TEST(HistoryTreeStates, ASavedFileReadsBackAndNoFileCanMakeAWrongId) {
  ScratchDir dir;
  const std::string path = tree_states_path(dir.path().string());
  const std::string before = tree(kEntries);
  const std::string after = tree(kEntries, [](int n) { return entry(n, n == kEntries - 1); });
  const Sha1Digest before_id = whole_id(before);
  const TreeStates good = hashed_tree(before, std::nullopt, std::nullopt);
  save_tree_states(path, good);
  std::optional<TreeStates> read = read_tree_states(path, before.size());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->id, good.id);
  EXPECT_EQ(read->size, good.size);
  EXPECT_EQ(read->states, good.states);
  // Made for a tree of another size: not this one's.
  EXPECT_FALSE(read_tree_states(path, before.size() + 1).has_value());
  EXPECT_FALSE(read_tree_states(path, before.size() + kStateEvery).has_value());

  const std::string bytes = slurp(path);
  TreeStates forged = good;
  forged.states.back()[1] ^= 0x100;
  const std::pair<const char*, std::function<void()>> files[] = {
      {"missing", [&] { fs::remove(path); }},
      {"truncated", [&] { std::ofstream(path, std::ios::binary) << bytes.substr(0, 100); }},
      {"a byte more", [&] { std::ofstream(path, std::ios::binary) << bytes << 'x'; }},
      {"a flipped byte",
       [&] {
         std::string s = bytes;
         s[s.size() - 30] ^= 1;
         std::ofstream(path, std::ios::binary) << s;
       }},
      {"a forged state, its checksum fixed up", [&] { save_tree_states(path, forged); }},
      {"a fifo", [&] {
         fs::remove(path);
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
         save_tree_states(path, good);  // refused at once, not waited on
       }},
      {"a symbolic link", [&] {
         fs::remove(path);
         fs::create_symlink(dir.path() / "elsewhere", path);
         save_tree_states((dir.path() / "elsewhere").string(), good);
       }},
  };
  for (const auto& [name, make] : files) {
    SCOPED_TRACE(name);
    make();
    std::optional<TreeStates> saved = read_tree_states(path, before.size());
    EXPECT_EQ(saved.has_value(), std::string_view(name).starts_with("a forged"));
    TreeStates hashed = hashed_tree(after, EarlierTree{before, raw(before_id)}, saved);
    EXPECT_EQ(hashed.id, whole_id(after));
    // Saving over what is there leaves a file that reads.
    fs::remove(path);
    save_tree_states(path, hashed);
    EXPECT_TRUE(read_tree_states(path, after.size()).has_value());
  }
}

// Changes recorded one after another on a ledger whose logs folder is a large
// tree: today's file rewritten at the same size (the states resumed), a new
// day added (hashed whole), the saved states forged; git finds every object
// sound and the work tree clean.
TEST(HistoryTreeStates, ALedgerChangedTenTimesIsSoundToGit) {
  ScratchDir home;
  ScratchDir dir;
  quor::testing::isolate_git(home.path().string());
  const fs::path ledger = dir.path();
  auto git = [&](const std::string& args) {
    return shell_output("git -C '" + ledger.string() + "' " + args);
  };
  git("init -q -b main");
  auto day = [](int n) {
    char name[32];
    std::snprintf(name, sizeof name, "logs/d%04d.toml", n);
    return std::string(name);
  };
  auto put = [&](const std::string& path, const std::string& text) {
    std::ofstream(ledger / path, std::ios::binary | std::ios::trunc) << text;
  };
  fs::create_directories(ledger / "logs");
  std::vector<std::string> paths;
  constexpr int kDays = 1200;  // a logs tree of 46 kB
  for (int n = 0; n < kDays; ++n) {
    paths.push_back(day(n));
    put(paths.back(), "day " + std::to_string(n) + "\n");
  }
  ASSERT_THAT(commit_paths(ledger, paths, "history enabled", "quor-setup"), Succeeds());
  ASSERT_GT(std::stoul(git("cat-file -s HEAD:logs")), kLargeTree);

  std::string today = day(kDays - 1);
  for (int change = 0; change < 10; ++change) {
    SCOPED_TRACE(change);
    std::string was = slurp(ledger / today);
    if (change == 6) {  // a new day
      today = day(kDays);
      was.clear();
    }
    if (change == 8) {  // the state resumed from forged, the file's own checksum fixed up
      const std::string path = tree_states_path((ledger / ".git").string());
      std::optional<TreeStates> saved =
          read_tree_states(path, std::stoul(git("cat-file -s HEAD:logs")));
      ASSERT_TRUE(saved.has_value());
      saved->states.back()[0] ^= 1;
      save_tree_states(path, *saved);
    }
    put(today, "change " + std::to_string(change) + "\n");
    std::vector<JournalEntry> journal{{ledger / today, was.empty() ? std::nullopt
                                                                   : std::optional(was)}};
    auto made = record_change(ledger, journal, change % 2 == 0 ? "start X" : "stop");
    ASSERT_THAT(made, Succeeds());
    ASSERT_TRUE(made->has_value());
    EXPECT_EQ(git("cat-file -p HEAD:" + today), "change " + std::to_string(change));
    EXPECT_TRUE(fs::exists(tree_states_path((ledger / ".git").string())));
  }
  EXPECT_EQ(git("fsck --strict --no-dangling 2>&1"), "");
  EXPECT_EQ(git("status --porcelain"), "");
  EXPECT_EQ(git("rev-list --count HEAD"), "11");
}

}  // namespace
}  // namespace quor::history
