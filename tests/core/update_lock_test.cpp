// The update lock of a storage: threads of one process take turns whatever
// the storage, a thread may nest it, and FileSystemStorage also excludes
// other processes through ".lock".
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <chrono>
#include <thread>

#include "quor/storage/file_system_storage.hpp"
#include "support/memory_storage.hpp"

namespace quor {
namespace {

using testing::ScratchDir;
using testing::Succeeds;

// Whether another open file description could take the ledger's flock now,
// as another process would.
bool ledger_lock_free(const std::filesystem::path& base) {
  int fd = ::open((base / ".lock").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return true;
  bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

TEST(UpdateLock, FileSystemStorageHoldsTheLedgerLockUntilTheOutermostRelease) {
  ScratchDir dir;
  auto storage = FileSystemStorage::at_path(dir.path());
  {
    auto outer = storage->lock_for_update();
    ASSERT_THAT(outer, Succeeds());
    EXPECT_FALSE(ledger_lock_free(dir.path()));
    {
      auto inner = storage->lock_for_update();  // a nested change, same thread
      ASSERT_THAT(inner, Succeeds());
    }
    EXPECT_FALSE(ledger_lock_free(dir.path()));
  }
  EXPECT_TRUE(ledger_lock_free(dir.path()));
  // The lock file is not a ledger file: no listing of the base shows it
  // under a pattern the managers use.
  auto listed = storage->list_files(dir.path(), "*.toml");
  ASSERT_THAT(listed, Succeeds());
  EXPECT_TRUE(listed->empty());
}

TEST(UpdateLock, WaitsForAnotherProcessHoldingTheLedger) {
  ScratchDir dir;
  auto storage = FileSystemStorage::at_path(dir.path());
  int held = ::open((dir.path() / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  std::atomic<bool> locked{false};
  std::thread writer([&] {
    auto lock = storage->lock_for_update();
    locked = lock.has_value();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(locked);
  ::close(held);
  writer.join();
  EXPECT_TRUE(locked);
}

std::atomic<int> g_stop_checks{0};

TEST(UpdateLock, AWaitAskedToStopFailsWithoutTakingAnyLock) {
  ScratchDir dir;
  auto storage = FileSystemStorage::at_path(dir.path());
  int held = ::open((dir.path() / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  set_interrupt_check([] { return ++g_stop_checks >= 3; });
  auto lock = storage->lock_for_update();
  set_interrupt_check(nullptr);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().outermost(),
            "Interrupted while waiting for the ledger lock: " + (dir.path() / ".lock").string());
  EXPECT_EQ(g_stop_checks, 3) << "asked between tries until told to stop";
  ::close(held);
  EXPECT_TRUE(storage->lock_for_update().has_value()) << "the thread lock was let go";
}

TEST(UpdateLock, ThreadsTakeTurnsOverAnyStorage) {
  auto storage = std::make_shared<testing::MemoryStorage>();
  auto first = storage->lock_for_update();
  ASSERT_THAT(first, Succeeds());
  std::atomic<bool> second_locked{false};
  std::thread other([&] {
    auto lock = storage->lock_for_update();
    second_locked = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(second_locked);
  first->release();
  other.join();
  EXPECT_TRUE(second_locked);
}

TEST(UpdateLock, FailureToCreateTheLockFileNamesItAndTheCause) {
  ScratchDir dir;
  std::filesystem::path base = dir.path() / "file";
  { std::ofstream(base) << "not a directory"; }
  auto lock = FileSystemStorage::at_path(base)->lock_for_update();
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().chain(),
            (std::vector<std::string>{"Failed to lock the ledger: " + (base / ".lock").string(),
                                      "Not a directory"}));
}

}  // namespace
}  // namespace quor
