// The inotify watcher against a real directory. Every wait is bounded.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "quor/storage/event_stream.hpp"
#include "quor/storage/file_system_storage.hpp"
#include "quor/utils/strings.hpp"
#include "support/memory_storage.hpp"

namespace quor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScratchDir;

// Counts the entries of `dir`; pointed at /proc/self/task and /proc/self/fd it gives the process's
// thread count and open descriptor count. std::filesystem throws if `dir` cannot be opened.
size_t entries(const char* dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// The entry count of `dir` once it is at most `limit`, or after 3 s: a joined
// thread can linger in /proc/self/task for a moment after the join.
size_t settled_entries(const char* dir, size_t limit) {
  // Polls every 10 ms. If the deadline passes while the count is still above `limit`, that count
  // is returned anyway, so the caller's EXPECT_EQ reports the real number instead of hanging.
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  size_t n = entries(dir);
  while (n > limit && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
    n = entries(dir);
  }
  return n;
}

// Each test gets a fresh scratch directory holding empty logs and plans subdirectories, and a
// FileSystemStorage rooted at it.
class FileSystemWatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "logs");
    fs::create_directories(dir_.path() / "plans");
    // fs::canonical needs the path to exist, so it runs after the directories are made. Every
    // expected event path is built from this base.
    base_ = fs::canonical(dir_.path());
    storage_ = FileSystemStorage::at_path(base_);
  }

  // Each call spawns a new stream. Its handle is a temporary that is dropped once the receiver
  // exists, which ReleasesThreadAndInotifyOnceNobodySubscribes relies on.
  EventReceiver watch() { return storage_->spawn_event_stream()->subscribe(); }

  fs::path log(const char* name) const { return base_ / "logs" / name; }
  fs::path plan(const char* name) const { return base_ / "plans" / name; }

  // An ASSERT inside a void helper ends only the helper; the calling test goes on after recording
  // the failure.
  void save(const fs::path& path, std::string_view text = "x") {
    ASSERT_TRUE(storage_->write_string(path, text).has_value());
  }

  // Waits at most 3 s. A status other than kValue is recorded as a non-fatal failure, and the
  // receive's value is returned as it stands.
  static std::optional<StorageEvent> next(EventReceiver& receiver) {
    auto got = receiver.receive_for(3s);
    EXPECT_EQ(got.status, RecvStatus::kValue);
    return got.value;
  }

  // Nothing but the marker written after a quiet moment arrives next.
  void expect_quiet(EventReceiver& receiver) {
    // The pause is longer than the 200 ms window the burst test names. Any stray event from
    // earlier steps therefore comes before the marker's event and fails the equality.
    std::this_thread::sleep_for(250ms);
    save(log("marker.toml"));
    EXPECT_EQ(next(receiver), (StorageEvent{StorageEvent::Kind::kLogChanged, log("marker.toml")}));
  }

  ScratchDir dir_;
  fs::path base_;
  std::shared_ptr<FileSystemStorage> storage_;
};

TEST_F(FileSystemWatcher, AtomicSaveYieldsOneEventForTheSavedFile) {
  ASSERT_TRUE(storage_->supports_events());
  auto receiver = watch();
  save(log("2025-03-05.toml"));
  EXPECT_EQ(next(receiver),
            (StorageEvent{StorageEvent::Kind::kLogChanged, log("2025-03-05.toml")}));
  expect_quiet(receiver);
}

TEST_F(FileSystemWatcher, BurstOfWritesWithin200MillisecondsYieldsOneEvent) {
  auto receiver = watch();
  // A burst that a loaded machine stretched past 100 ms proves nothing and is
  // retried under a new name.
  fs::path day;
  // Tries at most five times. Each attempt uses a new file name, so events left by a stretched
  // attempt carry a different path and can be skipped below.
  for (int attempt = 1;; ++attempt) {
    if (attempt > 5) GTEST_SKIP() << "the machine is too slow to write a burst within 100 ms";
    day = log(format("2025-03-0{}.toml", attempt).c_str());
    const auto started = std::chrono::steady_clock::now();
    {
      // Five separately flushed writes through an ofstream, followed by one storage save, all on
      // the same file, form the burst.
      std::ofstream out(day);
      for (int i = 0; i < 5; ++i) out << "line\n" << std::flush;
    }
    save(day);
    // A burst under 100 ms lies well inside the 200 ms window. Otherwise the test waits 250 ms so
    // that the slow burst's events are over before the next try.
    if (std::chrono::steady_clock::now() - started < 100ms) break;
    std::this_thread::sleep_for(250ms);
  }
  std::optional<StorageEvent> event;
  do {
    event = next(receiver);  // skips the events of stretched bursts
  } while (event && event->path != day);
  ASSERT_TRUE(event);
  expect_quiet(receiver);
}

TEST_F(FileSystemWatcher, SavesFarApartYieldOneEventEach) {
  auto receiver = watch();
  save(log("2025-03-05.toml"), "a");
  // Taking the first event first keeps a delayed watcher from handling both
  // saves within one 200 ms window.
  EXPECT_EQ(next(receiver)->path, log("2025-03-05.toml"));
  // 300 ms is more than the 200 ms window, so the second save must count as a separate event.
  std::this_thread::sleep_for(300ms);
  save(log("2025-03-05.toml"), "b");
  EXPECT_EQ(next(receiver)->path, log("2025-03-05.toml"));
}

TEST_F(FileSystemWatcher, IgnoresOtherExtensionsSubdirectoriesAndPermissionChanges) {
  // This file is saved before subscribing, so its creation is never observed. Only the later chmod
  // touches it.
  save(log("2025-03-04.toml"));
  auto receiver = watch();
  save(log("notes.txt"));
  // A .toml file one directory below logs.
  save(log("sub/2025-03-05.toml"));
  ASSERT_EQ(::chmod(log("2025-03-04.toml").c_str(), 0600), 0);
  expect_quiet(receiver);
}

TEST_F(FileSystemWatcher, DeletedPlanFileIsAPlanChange) {
  save(plan("acme.2025-03-01.toml"));
  auto receiver = watch();
  ASSERT_TRUE(storage_->delete_file(plan("acme.2025-03-01.toml")).has_value());
  EXPECT_EQ(next(receiver),
            (StorageEvent{StorageEvent::Kind::kPlanChanged, plan("acme.2025-03-01.toml")}));
}

TEST_F(FileSystemWatcher, PlansDirectoryCreatedLaterIsNeverWatched) {
  // The storage's save creates the directory again, but the watcher spawned without it must not
  // report anything in it.
  fs::remove(base_ / "plans");
  auto receiver = watch();
  save(plan("acme.2025-03-01.toml"));
  expect_quiet(receiver);
}

TEST_F(FileSystemWatcher, ClosedReceiverGetsNothingMore) {
  auto receiver = watch();
  // Closing before any save: receive_for must report kClosed at once, not a value and not a
  // timeout.
  receiver.close();
  save(log("2025-03-05.toml"));
  EXPECT_EQ(receiver.receive_for(1s).status, RecvStatus::kClosed);
}

TEST_F(FileSystemWatcher, ReleasesThreadAndInotifyOnceNobodySubscribes) {
  const size_t threads = entries("/proc/self/task");
  const size_t fds = entries("/proc/self/fd");
  // On each round the previous receiver has been destroyed, closed explicitly on even rounds and
  // only dropped on odd ones. So exactly one watcher thread may be alive at a time.
  for (int i = 0; i < 50; ++i) {
    auto receiver = watch();  // the handle is dropped at once
    EXPECT_EQ(settled_entries("/proc/self/task", threads + 1), threads + 1);
    if (i % 2 == 0) receiver.close();
  }
  // After the last receiver goes, both the thread count and the descriptor count must be back at
  // their starting values.
  EXPECT_EQ(settled_entries("/proc/self/task", threads), threads);
  EXPECT_EQ(entries("/proc/self/fd"), fds);
}

TEST_F(FileSystemWatcher, HandleKeepsWatchingWithoutReceivers) {
  auto handle = storage_->spawn_event_stream();
  // This spawns a second stream and closes its only receiver at once. A receiver subscribed
  // afterwards through the held handle must still get events.
  watch().close();
  auto receiver = handle->subscribe();
  save(log("2025-03-05.toml"));
  EXPECT_EQ(next(receiver)->path, log("2025-03-05.toml"));
}

}  // namespace
}  // namespace quor
