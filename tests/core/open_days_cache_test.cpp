// The cached answers of the forgotten-session check change no answer: after
// each kind of change to the logs folder or to the cache file, the days
// found with the cache are those found by reading every day.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "managers/open_days.hpp"
#include "managers/open_days_cache.hpp"
#include "support/memory_storage.hpp"

namespace quor {
namespace {

namespace fs = std::filesystem;

// Every test of this program that runs the check (the front's commands run
// it too) writes its cache in a folder of its own, never the user's.
class PrivateCacheHome : public ::testing::Environment {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/quor-cache-XXXXXX";
    if (::mkdtemp(tmpl) != nullptr) folder_ = tmpl;
    ::setenv("XDG_CACHE_HOME", folder_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
  }

 private:
  fs::path folder_;
};
[[maybe_unused]] ::testing::Environment* const kPrivateCacheHome =
    ::testing::AddGlobalTestEnvironment(new PrivateCacheHome);

const CivilDate kFirst(2025, 3, 1);
constexpr int kDays = 6;
constexpr std::int64_t kSecond = 1'000'000'000;
// Day texts of one size: the in-place edit keeps every stat field but ctime.
constexpr std::string_view kClosed = "[[session]]\nstart = 1\nend = 2\n";
constexpr std::string_view kOpen = "[[session]]\nstart = 1\nnote= 2\n";

void write_file(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

fs::path day_file(const fs::path& logs, int i) {
  return logs / (kFirst.add_days(i).to_string() + ".toml");
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A logs folder of kDays days, the second one left open, and a cache folder.
class OpenDaysCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(logs_);
    for (int i = 0; i < kDays; ++i) write_file(day(i), i == 1 ? kOpen : kClosed);
    settle();
  }

  fs::path day(int i) const { return day_file(logs_, i); }

  // The days found, with the cache at `now_ns` (its own clock, so that the
  // files just written count as old) or without it.
  std::vector<int> found(std::optional<fs::path> cache, std::int64_t now_ns) const {
    std::vector<int> days;
    for (const MaybeOpenDay& d : days_maybe_open(logs_, kFirst.add_days(-2), kFirst.add_days(kDays),
                                                 {.folder = std::move(cache), .now_ns = now_ns})) {
      days.push_back(static_cast<int>((d.date.days() - kFirst.days()).count()));
    }
    return days;
  }
  std::vector<int> cached() const { return found(cache_, wall_clock_ns() + 10 * kSecond); }
  std::vector<int> uncached() const { return found(std::nullopt, 0); }

  fs::path cache_file() const {
    return OpenDaysCache(cache_, fs::canonical(logs_).native()).file();
  }

  // Waits until the file clock has moved past the files written so far, so
  // that a change made next gets another ctime (the coarse clock's tick is a
  // few milliseconds).
  void settle() const {
    fs::path probe = dir_.path() / "probe";
    struct stat before {};
    ::stat(day(0).c_str(), &before);
    for (int i = 0; i < 1000; ++i) {
      write_file(probe, "x");
      struct stat now {};
      ::stat(probe.c_str(), &now);
      if (DayFileStat::of(now).ctime_ns > DayFileStat::of(before).ctime_ns) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  testing::ScratchDir dir_;
  fs::path logs_ = dir_.path() / "ledger" / "logs";
  fs::path cache_ = dir_.path() / "cache" / "quor";
};

TEST_F(OpenDaysCacheTest, AnswersAsReadingEveryDayAfterEachChangeToTheFolder) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& logs)> change;
    std::vector<int> expected;
  };
  std::vector<Case> cases = {
      {"nothing changed", [](const fs::path&) {}, {1}},
      {"edited in place, same size, mtime put back",
       [](const fs::path& logs) {
         struct stat st {};
         ::stat(day_file(logs, 3).c_str(), &st);
         int fd = ::open(day_file(logs, 3).c_str(), O_WRONLY);
         ASSERT_EQ(::pwrite(fd, kOpen.data(), kOpen.size(), 0), static_cast<ssize_t>(kOpen.size()));
         ::close(fd);
         struct timespec times[2] = {st.st_atim, st.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, day_file(logs, 3).c_str(), times, 0), 0);
       },
       {1, 3}},
      {"removed", [](const fs::path& logs) { fs::remove(day_file(logs, 1)); }, {}},
      {"added", [](const fs::path& logs) { write_file(logs / "2025-02-28.toml", kOpen); }, {-1, 1}},
      {"replaced by rename",
       [](const fs::path& logs) {
         write_file(logs / "next", kOpen);
         fs::rename(logs / "next", day_file(logs, 4));
       },
       {1, 4}},
      {"a folder in its place",
       [](const fs::path& logs) {
         fs::remove(day_file(logs, 1));
         fs::create_directory(day_file(logs, 1));
       },
       {}},
      {"a FIFO in its place",
       [](const fs::path& logs) {
         fs::remove(day_file(logs, 1));
         ASSERT_EQ(::mkfifo(day_file(logs, 1).c_str(), 0600), 0);
       },
       {}},
      {"made unreadable",
       [](const fs::path& logs) { fs::permissions(day_file(logs, 1), fs::perms::none); },
       // Root reads it all the same.
       ::geteuid() == 0 ? std::vector<int>{1} : std::vector<int>{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_.path());
    SetUp();
    ASSERT_EQ(cached(), (std::vector<int>{1}));
    ASSERT_TRUE(fs::exists(cache_file()));
    c.change(logs_);
    EXPECT_EQ(cached(), c.expected);
    EXPECT_EQ(uncached(), c.expected);
    // And once more from the cache the change left.
    EXPECT_EQ(cached(), c.expected);
  }
}

TEST_F(OpenDaysCacheTest, AnyDamageToTheCacheFileIsNoCache) {
  ASSERT_EQ(cached(), (std::vector<int>{1}));
  // The cache as it would be were the open day's answer "closed": trusted,
  // it would hide the session.
  std::string good = read_file(cache_file());
  fs::path lying_to_other = cache_ / "lying";
  {
    OpenDaysCache lie(cache_, "/another/ledger/logs");
    for (int i = 0; i < kDays; ++i) {
      struct stat st {};
      ::stat(day(i).c_str(), &st);
      lie.keep(kFirst.add_days(i), DayFileStat::of(st), false, wall_clock_ns() + 10 * kSecond);
    }
    lie.save();
    fs::rename(lie.file(), lying_to_other);
  }
  std::vector<std::pair<std::string, std::string>> damaged = {
      {"empty", ""},
      {"truncated", good.substr(0, good.size() - 9)},
      {"one byte short", good.substr(0, good.size() - 1)},
      {"garbage", std::string(good.size(), 'x')},
      {"another ledger's", read_file(lying_to_other)},
  };
  // A flipped bit in each header field, in the checksum, and anywhere in
  // the open day's entry (the second), whose answer byte would hide it.
  size_t entries = good.size() - 8 - kDays * 45;
  std::vector<size_t> flips = {0, 7, 8, 12, entries - 4, good.size() - 1};
  for (size_t at = entries + 45; at < entries + 90; ++at) flips.push_back(at);
  for (size_t at : flips) {
    std::string flipped = good;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x01);
    damaged.emplace_back("byte " + std::to_string(at) + " flipped", flipped);
  }
  for (const auto& [name, bytes] : damaged) {
    SCOPED_TRACE(name);
    write_file(cache_file(), bytes);
    EXPECT_EQ(cached(), (std::vector<int>{1}));
  }
  // A folder or a FIFO where the file should be.
  fs::remove(cache_file());
  ASSERT_EQ(::mkfifo(cache_file().c_str(), 0600), 0);
  EXPECT_EQ(cached(), (std::vector<int>{1}));
  fs::remove(cache_file());
  fs::create_directory(cache_file());
  EXPECT_EQ(cached(), (std::vector<int>{1}));
}

TEST_F(OpenDaysCacheTest, ACacheThatCannotBeWrittenIsNoCache) {
  // A file where the cache's folder should be, and a folder that is missing
  // under a file.
  write_file(dir_.path() / "cache", "not a folder");
  EXPECT_EQ(cached(), (std::vector<int>{1}));
  EXPECT_EQ(found(dir_.path() / "cache" / "quor" / "deeper", wall_clock_ns() + 10 * kSecond),
            (std::vector<int>{1}));
}

TEST_F(OpenDaysCacheTest, WrittenOwnerOnlyInAFolderMadeOwnerOnlyAndOnlyWhenChanged) {
  ASSERT_EQ(cached(), (std::vector<int>{1}));
  struct stat folder {}, file {};
  ASSERT_EQ(::stat(cache_.c_str(), &folder), 0);
  ASSERT_EQ(::stat(cache_file().c_str(), &file), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_EQ(fs::directory_iterator(cache_)->path(), cache_file());  // no temporary left
  ASSERT_EQ(cached(), (std::vector<int>{1}));
  struct stat again {};
  ASSERT_EQ(::stat(cache_file().c_str(), &again), 0);
  EXPECT_EQ(again.st_ino, file.st_ino);  // not written again
}

TEST_F(OpenDaysCacheTest, ADayChangedWithinTwoSecondsOfTheCheckIsNotKept) {
  struct stat st {};
  ASSERT_EQ(::stat(day(3).c_str(), &st), 0);
  DayFileStat stat = DayFileStat::of(st);
  CivilDate date = kFirst.add_days(3);
  for (auto [after, kept] : {std::pair{2 * kSecond - 1, false}, std::pair{2 * kSecond, true}}) {
    SCOPED_TRACE(after);
    fs::remove_all(cache_);
    OpenDaysCache cache(cache_, "/ledger/logs");
    cache.keep(date, stat, false, stat.ctime_ns + after);
    cache.save();
    EXPECT_EQ(OpenDaysCache(cache_, "/ledger/logs").lookup(date, stat),
              kept ? std::optional<bool>(false) : std::nullopt);
  }
  // Through the check with the real clock: a day just rewritten in place,
  // to the same size and mtime, within the tick of the first check.
  fs::remove_all(cache_);
  write_file(day(3), kClosed);
  ASSERT_EQ(found(cache_, wall_clock_ns()), (std::vector<int>{1}));
  ASSERT_EQ(::stat(day(3).c_str(), &st), 0);
  write_file(day(3), kOpen);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, day(3).c_str(), times, 0), 0);
  EXPECT_EQ(found(cache_, wall_clock_ns()), (std::vector<int>{1, 3}));
}

TEST(OpenDaysCacheFolder, IsUnderXdgCacheHomeWhenAbsoluteElseUnderHome) {
  auto saved = [](const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  auto restore = [](const char* name, const std::optional<std::string>& value) {
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  };
  auto xdg = saved("XDG_CACHE_HOME");
  auto home = saved("HOME");
  ::setenv("HOME", "/home/someone", 1);
  for (auto [value, expected] : {std::pair{"/var/cache/me", "/var/cache/me/quor"},
                                 std::pair{"relative/cache", "/home/someone/.cache/quor"},
                                 std::pair{"", "/home/someone/.cache/quor"}}) {
    ::setenv("XDG_CACHE_HOME", value, 1);
    EXPECT_EQ(OpenDaysCache::default_folder(), fs::path(expected)) << value;
  }
  restore("XDG_CACHE_HOME", xdg);
  restore("HOME", home);
}

}  // namespace
}  // namespace quor
