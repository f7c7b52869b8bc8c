#include "quor/storage/change_journal.hpp"

#include <sys/stat.h>

#include <fstream>

#include "quor/storage/file_system_storage.hpp"
#include "support/memory_storage.hpp"

namespace quor {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::Succeeds;

TEST(ChangeJournal, KeepsEachPathOnceWithItsFirstContent) {
  ScratchDir dir;
  auto storage = FileSystemStorage::at_path(dir.path());
  fs::path old_file = dir.path() / "old.toml", new_file = dir.path() / "new.toml";
  std::ofstream(old_file) << "before";
  (void)take_change_journal();  // another test's writes
  start_change_journal();
  ASSERT_THAT(storage->write_string(old_file, "one"), Succeeds());
  ASSERT_THAT(storage->write_string(new_file, "two"), Succeeds());
  ASSERT_THAT(storage->write_string(old_file, "three"), Succeeds());
  ASSERT_THAT(storage->delete_file(new_file), Succeeds());
  auto taken = take_change_journal();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].path, old_file);
  EXPECT_EQ(taken[0].before, std::optional<std::string>("before"));
  EXPECT_EQ(taken[1].path, new_file);
  EXPECT_EQ(taken[1].before, std::nullopt);
  EXPECT_TRUE(take_change_journal().empty());  // taken once; the journal stays on
  ASSERT_THAT(storage->write_string(new_file, "again"), Succeeds());
  EXPECT_EQ(take_change_journal().size(), 1u);
}

TEST(ChangeJournal, NotesKeyFilesAndRefusedWritesToo) {
  ScratchDir dir;
  start_change_journal();
  ASSERT_THAT(write_file_atomically(dir.path() / "keys" / "id_a", "secret", 0600), Succeeds());
  // A write that fails after its note leaves the file as it was: the caller
  // compares before committing, so a note is never a claim of change.
  fs::path blocked = dir.path() / "dir-not-file";
  fs::create_directories(blocked / "child");
  EXPECT_FALSE(write_file_atomically(blocked, "x"));
  auto taken = take_change_journal();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].path, dir.path() / "keys" / "id_a");
  EXPECT_EQ(taken[1].before, std::nullopt);
}

// The content before a write is every byte of a file of any size; a fifo in
// a file's place is no content, and is not waited on.
TEST(ChangeJournal, KeepsWholeContentAndPassesOverFifos) {
  ScratchDir dir;
  std::string big(200000, 'x');
  big[4096] = '\0';
  big.back() = 'y';
  fs::path file = dir.path() / "big.toml", fifo = dir.path() / "fifo.toml";
  std::ofstream(file, std::ios::binary) << big;
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  (void)take_change_journal();
  start_change_journal();
  note_change(file);
  note_change(fifo);
  auto taken = take_change_journal();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].before, std::optional<std::string>(big));
  EXPECT_EQ(taken[1].before, std::nullopt);
}

}  // namespace
}  // namespace quor
