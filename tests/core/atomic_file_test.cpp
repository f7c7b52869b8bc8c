// The whole-file writer: what a killed writer leaves behind, and what is
// flushed. fsync, open and linkat are interposed for the whole test binary:
// fsync records which directories were flushed, and fails them when a test
// asks; open refuses unnamed files and linkat naming them when a test asks
// (as a file system without O_TMPFILE, or a system without /proc, does), and
// linkat records the names it gave. Each forwards every other call unchanged.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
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
std::atomic<int> g_unnamed_errno{0};      // an O_TMPFILE open fails with this when set
std::atomic<int> g_link_errno{0};         // linkat fails with this when set
std::mutex g_linked_mu;
std::vector<std::string> g_linked;  // the names linkat gave, guarded by g_linked_mu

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

extern "C" int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  if ((flags & O_TMPFILE) == O_TMPFILE && g_unnamed_errno != 0) {
    errno = g_unnamed_errno;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

extern "C" int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  if (g_link_errno != 0) {
    errno = g_link_errno;
    return -1;
  }
  int rc = static_cast<int>(::syscall(SYS_linkat, from_dir, from, to_dir, to, flags));
  if (rc == 0) {
    std::lock_guard lock(g_linked_mu);
    g_linked.emplace_back(std::filesystem::path(to).filename());
  }
  return rc;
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

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

mode_t mode_of(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Temporaries beside f.toml: a dead writer's of the same target, one of a
// write in progress here, a dead writer's of another target and a name
// without a writer's id; their names, with "f.toml", as a sorted list.
std::vector<std::string> place_temporaries(const fs::path& dir, pid_t gone) {
  std::vector<std::string> names{format(".f.toml.{}-7.tmp", gone),
                                 format(".f.toml.{}-999.tmp", ::getpid()),
                                 format(".g.toml.{}-7.tmp", gone), ".f.toml.x-1.tmp"};
  for (const std::string& name : names) std::ofstream(dir / name) << "partial";
  names.push_back("f.toml");
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> take_linked() {
  std::lock_guard lock(g_linked_mu);
  return std::exchange(g_linked, {});
}

// The temporary is unnamed while it is written and flushed: it gets its
// sibling's name only to be renamed at once, so a write never lists (and
// never sweeps) its folder, and keeps the target's mode.
TEST(AtomicFile, AWriteNamesItsUnnamedTemporaryOnlyForTheRename) {
  ScratchDir dir;
  std::vector<std::string> expected = place_temporaries(dir.path(), finished_process());
  fs::path target = dir.path() / "f.toml";
  take_linked();
  ASSERT_THAT(write_file_atomically(target, "first"), Succeeds());
  EXPECT_EQ(mode_of(target), kPrivateFileMode);
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_THAT(write_file_atomically(target, "second"), Succeeds());
  EXPECT_EQ(read_file(target), "second");
  EXPECT_EQ(mode_of(target), 0640u);
  std::vector<std::string> linked = take_linked();
  ASSERT_EQ(linked.size(), 2u);
  for (const std::string& name : linked) {
    EXPECT_TRUE(name.starts_with(format(".f.toml.{}-", ::getpid())) && name.ends_with(".tmp"))
        << name;
  }
  EXPECT_EQ(names_in(dir.path()), expected);
}

// Where no unnamed file can be made or named, the write takes a named
// temporary and first removes those of gone writers of the same target.
TEST(AtomicFile, WithoutUnnamedFilesAWriteSweepsGoneWritersOfTheSameTarget) {
  for (auto* refused : {&g_unnamed_errno, &g_link_errno}) {
    for (int err : {EOPNOTSUPP, ENOENT}) {
      SCOPED_TRACE(format("{} {}", refused == &g_link_errno ? "link" : "open", err));
      ScratchDir dir;
      pid_t gone = finished_process();
      std::vector<std::string> expected = place_temporaries(dir.path(), gone);
      std::erase(expected, format(".f.toml.{}-7.tmp", gone));
      *refused = err;
      auto written = write_file_atomically(dir.path() / "f.toml", "whole");
      *refused = 0;
      ASSERT_THAT(written, Succeeds());
      EXPECT_EQ(read_file(dir.path() / "f.toml"), "whole");
      EXPECT_EQ(mode_of(dir.path() / "f.toml"), kPrivateFileMode);
      EXPECT_EQ(names_in(dir.path()), expected);
    }
  }
}

// Any other failure to name the file fails the write: nothing is left and
// the old file stays.
TEST(AtomicFile, AFailureToNameTheTemporaryLeavesTheOldFileAndNothingElse) {
  ScratchDir dir;
  fs::path target = dir.path() / "f.toml";
  std::ofstream(target) << "old";
  g_link_errno = ENOSPC;
  auto written = write_file_atomically(target, "new");
  g_link_errno = 0;
  EXPECT_THAT(written, testing::FailsWith("Failed to write file: " + target.string()));
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"f.toml"});
}

// A batch lists the folders it flushes: every temporary a gone writer left
// there goes, whichever file it was for (a write killed between naming its
// temporary and the rename leaves one), and a running writer's stays.
TEST(AtomicFile, ABatchReplacesEveryFileAndSweepsGoneWritersTemporariesOfItsFolders) {
  ScratchDir dir;
  pid_t gone = finished_process();
  fs::create_directories(dir.path() / "logs");
  const std::string running = format(".c.toml.{}-5.tmp", ::getpid());
  for (const std::string& name : {format(".a.toml.{}-7.tmp", gone),
                                  format(".z.toml.{}-1.tmp", gone), running}) {
    std::ofstream(dir.path() / "logs" / name) << "partial";
  }
  std::ofstream(dir.path() / "logs" / "a.toml") << "old";
  ASSERT_THAT(write_files_atomically({{dir.path() / "logs" / "a.toml", "new a"},
                                      {dir.path() / "plans" / "b.toml", "new b"}}),
              Succeeds());
  EXPECT_EQ(names_in(dir.path() / "logs"), (std::vector<std::string>{running, "a.toml"}));
  EXPECT_EQ(names_in(dir.path() / "plans"), std::vector<std::string>{"b.toml"});
  EXPECT_EQ(read_file(dir.path() / "logs" / "a.toml"), "new a");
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
