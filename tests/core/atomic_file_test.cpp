// The whole-file writer: what a killed writer leaves behind, and what is
// flushed. fsync is interposed for the whole test binary to record which
// directories were flushed; it forwards every call unchanged unless a test
// asks for directory flushes to fail.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <set>
#include <utility>

#include "quor/storage/file_system_storage.hpp"
#include "quor/utils/strings.hpp"
#include "support/memory_storage.hpp"

namespace {

std::mutex g_synced_mu;
std::set<std::pair<dev_t, ino_t>> g_synced_dirs;
std::atomic<int> g_failing_dir_syncs{0};  // directory flushes still to fail with EIO

}  // namespace

extern "C" int fsync(int fd) {
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    std::lock_guard lock(g_synced_mu);
    g_synced_dirs.emplace(st.st_dev, st.st_ino);
    if (g_failing_dir_syncs > 0) {
      --g_failing_dir_syncs;
      errno = EIO;
      return -1;
    }
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace quor {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::Succeeds;

bool was_synced(const fs::path& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return false;
  std::lock_guard lock(g_synced_mu);
  return g_synced_dirs.contains({st.st_dev, st.st_ino});
}

// A process id that no process holds any more.
pid_t finished_process() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicFile, FlushesTheDirectoryOfTheRename) {
  ScratchDir dir;
  fs::path sub = dir.path() / "logs";
  ASSERT_THAT(write_file_atomically(sub / "2025-03-04.toml", "text"), Succeeds());
  EXPECT_TRUE(was_synced(sub));
}

// After the rename the write has happened: a failing directory flush is
// retried once, then reported as a warning, and the write succeeds.
TEST(AtomicFile, AFailingDirectoryFlushAfterTheRenameIsAWarningNotAFailure) {
  ScratchDir dir;
  fs::path target = dir.path() / "f.toml";
  for (int failures : {1, 2}) {
    SCOPED_TRACE(failures);
    std::string text = format("version {}", failures);
    g_failing_dir_syncs = failures;
    ::testing::internal::CaptureStderr();
    auto written = write_file_atomically(target, text);
    std::string warned = ::testing::internal::GetCapturedStderr();
    g_failing_dir_syncs = 0;
    EXPECT_THAT(written, Succeeds());
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
    EXPECT_EQ(warned, failures == 1 ? ""
                                    : format("Warning: {} was written, but flushing its directory "
                                             "failed: Input/output error\n",
                                             target));
  }
}

TEST(AtomicFile, RemovesTemporariesOfGoneWritersOfTheSameTarget) {
  ScratchDir dir;
  pid_t gone = finished_process();
  const std::string dead = format(".f.toml.{}-7.tmp", gone);
  const std::string mine = format(".f.toml.{}-999.tmp", ::getpid());  // a write in progress here
  const std::string other_target = format(".g.toml.{}-7.tmp", gone);
  for (const std::string& name : {dead, mine, other_target, std::string(".f.toml.x-1.tmp")}) {
    std::ofstream(dir.path() / name) << "partial";
  }
  ASSERT_THAT(write_file_atomically(dir.path() / "f.toml", "whole"), Succeeds());
  std::vector<std::string> expected{mine, ".f.toml.x-1.tmp", other_target, "f.toml"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir.path()), expected);
}

TEST(AtomicFile, ABatchReplacesEveryFileAndFlushesEachDirectory) {
  ScratchDir dir;
  pid_t gone = finished_process();
  const std::string dead = format(".a.toml.{}-7.tmp", gone);
  fs::create_directories(dir.path() / "logs");
  std::ofstream(dir.path() / "logs" / dead) << "partial";
  std::ofstream(dir.path() / "logs" / "a.toml") << "old";
  ASSERT_THAT(write_files_atomically({{dir.path() / "logs" / "a.toml", "new a"},
                                      {dir.path() / "plans" / "b.toml", "new b"}}),
              Succeeds());
  EXPECT_EQ(names_in(dir.path() / "logs"), std::vector<std::string>{"a.toml"});
  EXPECT_EQ(names_in(dir.path() / "plans"), std::vector<std::string>{"b.toml"});
  std::ifstream in(dir.path() / "logs" / "a.toml");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new a");
  EXPECT_TRUE(was_synced(dir.path() / "logs"));
  EXPECT_TRUE(was_synced(dir.path() / "plans"));
}

// Nothing is renamed before every file is written: one that cannot be
// leaves the others as they were, and no temporary behind.
TEST(AtomicFile, ABatchWithAFileThatCannotBeWrittenChangesNothing) {
  ScratchDir dir;
  std::ofstream(dir.path() / "a.toml") << "old";
  fs::path named = dir.path() / std::string("b\0.toml", 7);
  EXPECT_THAT(write_files_atomically({{dir.path() / "a.toml", "new"}, {named, "x"}}),
              testing::FailsWith("Failed to write file: " + named.string()));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.toml"});
  std::ifstream in(dir.path() / "a.toml");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
}

TEST(AtomicFile, RefusesAPathHoldingNul) {
  ScratchDir dir;
  fs::path named = dir.path() / std::string("victim\0.toml", 12);
  EXPECT_THAT(write_file_atomically(named, "x"),
              testing::FailsWith("Failed to write file: " + named.string()));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace quor
