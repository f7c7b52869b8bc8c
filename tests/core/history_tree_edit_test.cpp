// Raw trees edited in place of git's tree builder: every kind of edit gives
// the tree git's mktree makes of the same entries (its order, a folder's name
// sorted as if it ended in '/'), and bytes that are not a tree are refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "history/sha1.hpp"
#include "history/tree_edit.hpp"
#include "quor/utils/crypto.hpp"
#include "support/memory_storage.hpp"
#include "support/shell.hpp"

namespace quor::history {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using quor::testing::shell_output;
using testing::ScratchDir;

struct Entry {
  uint32_t mode;
  std::string id;  // raw
};
using Listing = std::map<std::string, Entry>;

std::string raw_of(const std::string& seed) {
  Sha1Digest digest = sha1(seed);
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

std::string hex(std::string_view raw) {
  return to_hex({reinterpret_cast<const unsigned char*>(raw.data()), raw.size()});
}

std::string octal(uint32_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%o", mode);
  return text;
}

std::string tree_id(std::string_view body) {
  Sha1 hash;
  hash.update("tree " + std::to_string(body.size()));
  hash.update("\0", 1);
  hash.update(body);
  Sha1Digest digest = hash.finish();
  return hex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

// The id git's mktree gives the entries, which it puts in git's order itself.
std::string mktree_id(const fs::path& repo, const Listing& entries) {
  std::string text;
  for (const auto& [name, entry] : entries) {
    text += octal(entry.mode) + (entry.mode == kTreeMode ? " tree " : " blob ") + hex(entry.id) +
            "\t" + name + "\n";
  }
  fs::path listing = repo / "listing";
  std::ofstream(listing, std::ios::binary | std::ios::trunc) << text;
  return shell_output("git -C '" + repo.string() + "' mktree --missing < '" + listing.string() +
                      "'");
}

std::string entry_bytes(const std::string& name, const Entry& entry) {
  return octal(entry.mode) + " " + name + '\0' + entry.id;
}

TEST(HistoryTreeEdit, EveryEditGivesGitsTree) {
  ScratchDir home;
  ScratchDir repo;
  quor::testing::isolate_git(home.path().string());
  shell_output("git -C '" + repo.path().string() + "' init -q");
  const Listing base{
      {"a.log", {0100644, raw_of("a")}}, {"b.log", {0100644, raw_of("b")}},
      {"b", {kTreeMode, raw_of("b/")}},  {"d.log", {0100644, raw_of("d")}},
      {"e.sh", {0100755, raw_of("e")}},  {"l", {0120000, raw_of("l")}},
  };
  // git's order: "b.log" before the folder "b" (as "b/": '.' < '/').
  std::string tree;
  for (const char* name : {"a.log", "b.log", "b", "d.log", "e.sh", "l"}) {
    tree += entry_bytes(name, base.at(name));
  }
  ASSERT_EQ(tree_id(tree), mktree_id(repo.path(), base));
  for (const auto& [name, entry] : base) {
    std::optional<TreeEntry> found = find_tree_entry(tree, name);
    ASSERT_TRUE(found.has_value()) << name;
    EXPECT_EQ(found->mode, entry.mode);
    EXPECT_EQ(found->id, entry.id);
  }
  EXPECT_FALSE(find_tree_entry(tree, "b/").has_value());
  EXPECT_FALSE(find_tree_entry(tree, "c.log").has_value());

  struct Case {
    const char* name;
    uint32_t mode;
    std::optional<std::string> id;  // none: removed
  };
  const Case cases[] = {
      {"d.log", 0100644, raw_of("d2")},     // a file's id changed
      {"a.log", 0100644, raw_of("a2")},     // the first entry
      {"l", 0120000, raw_of("l2")},         // the last
      {"c.log", 0100644, raw_of("c")},      // added in the middle
      {"0", 0100644, raw_of("0")},          // added first
      {"z", kTreeMode, raw_of("z")},        // a folder added last
      {"b.lo", 0100644, raw_of("bl")},      // a prefix of a name
      {"b.log", 0100644, std::nullopt},     // removed
      {"b", kTreeMode, std::nullopt},       // a folder removed
      {"b", 0100644, raw_of("b file")},     // a folder made a file: sorts before "b.log"
      {"a.log", kTreeMode, raw_of("a/")},   // a file made a folder
      {"e.sh", 0100644, raw_of("e")},       // another mode
      {"missing", 0100644, std::nullopt},   // nothing to remove
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Listing expected = base;
    expected.erase(c.name);
    if (c.id) expected[c.name] = {c.mode, *c.id};
    std::optional<std::string_view> id;
    if (c.id) id = *c.id;
    std::optional<std::string> edited = edited_tree(tree, c.name, c.mode, id);
    ASSERT_TRUE(edited.has_value());
    EXPECT_EQ(tree_id(*edited), mktree_id(repo.path(), expected));
  }
}

TEST(HistoryTreeEdit, BytesThatAreNotATreeAreRefused) {
  const std::string id = raw_of("x");
  const std::string good = "100644 a\0"s + id;
  const std::pair<const char*, std::string> bad[] = {
      {"an id cut short", good.substr(0, good.size() - 1)},
      {"no space after the mode", "100644a\0"s + id},
      {"no mode", " a\0"s + id},
      {"a mode of eight digits", "10064400 a\0"s + id},
      {"a mode that is not octal", "100648 a\0"s + id},
      {"an empty name", "100644 \0"s + id},
      {"no end to the name", "100644 a"s},
      {"a good entry, then rubbish", good + "100644 b"},
  };
  for (const auto& [why, tree] : bad) {
    SCOPED_TRACE(why);
    EXPECT_FALSE(edited_tree(tree, "a", 0100644, std::string_view(id)).has_value());
    EXPECT_FALSE(find_tree_entry(tree, "b").has_value());
  }
  EXPECT_TRUE(edited_tree(good, "a", 0100644, std::string_view(id)).has_value());
  EXPECT_TRUE(find_tree_entry(good, "a").has_value());
}

}  // namespace
}  // namespace quor::history
