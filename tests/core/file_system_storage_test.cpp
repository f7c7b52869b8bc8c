/*
 * Checks FileSystemStorage on a real scratch folder. init_at lays out a ledger only once, derived
 * paths follow a fixed naming, and writes replace whole files while keeping or setting modes.
 * Links are followed only when the final target stays inside the ledger, and ledger folders and
 * files are owner-only under any umask. It also checks glob matching and listing: patterns for one
 * component, recursive ** listing that is sorted and lists each path once, and list_file_names
 * agreeing with list_files.
 */
#include "quor/storage/file_system_storage.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "quor/storage/glob.hpp"
#include "support/memory_storage.hpp"

namespace quor {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::FailsWith;
using testing::ScratchDir;
using testing::Succeeds;

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  // Reads the whole file. A missing file gives an empty string, because the stream simply fails.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FileSystemStorage, InitCreatesLayoutAndRefusesASecondTime) {
  ScratchDir dir;
  fs::path base = dir.path() / "ledger";
  auto storage = FileSystemStorage::init_at(base);
  ASSERT_THAT(storage, Succeeds());
  for (const char* name : {"logs", "plans", "timesheets", "remotes", "keys", "plugins", "plugin_state"}) {
    EXPECT_TRUE(fs::is_directory(base / name)) << name;
  }
  EXPECT_TRUE(fs::exists(base / "config.toml"));
  EXPECT_THAT(FileSystemStorage::init_at(base),
              FailsWith("Quor ledger already initialized at " + base.string()));
}

TEST(FileSystemStorage, DerivedPaths) {
  auto s = FileSystemStorage::at_path("/q");
  // Month and day are zero-padded to two digits.
  EXPECT_EQ(s->log_file_path(CivilDate(2025, 3, 5)), fs::path("/q/logs/2025-03-05.toml"));
  EXPECT_EQ(s->timesheet_meta_file_path("acme", CivilDate(2025, 3, 5)),
            fs::path("/q/timesheets/acme.2025-03-05.meta.json"));
  EXPECT_EQ(s->remote_file_path("r"), fs::path("/q/remotes/r.toml"));
}

TEST(FileSystemStorage, AtomicWriteReplacesWholeFileKeepingMode) {
  ScratchDir dir;
  auto s = FileSystemStorage::at_path(dir.path());
  fs::path file = dir.path() / "deep" / "f.toml";
  ASSERT_THAT(s->write_string(file, "first version, longer"), Succeeds());
  ::chmod(file.c_str(), 0640);
  // The second, shorter text leaves no tail of the first, and the 0640 set in between survives the
  // replace.
  ASSERT_THAT(s->write_string(file, "second"), Succeeds());
  EXPECT_EQ(slurp(file), "second");
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Only f.toml remains in the folder, so no temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST(FileSystemStorage, NewKeyFileModeApplies) {
  ScratchDir dir;
  fs::path file = dir.path() / "id_me";
  // A new file gets the mode passed in, here owner read-write only.
  ASSERT_THAT(write_file_atomically(file, "secret", 0600), Succeeds());
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Where a write ends up, links and all, decides: inside the ledger a link
// is followed, out of it the write is refused and nothing is made there.
class LedgerLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(ledger / "logs");
    fs::create_directories(elsewhere);
    std::ofstream(outside) << "keep";
  }
  void expect_refused(const fs::path& path, const fs::path& leads_to) {
    auto written = storage->write_string(path, "day");
    // The outer message names the path that was written, root_cause names where it leads, and the
    // code is refused.
    ASSERT_THAT(written, FailsWith("Failed to write file: " + path.string()));
    EXPECT_EQ(written.error().root_cause(),
              path.string() + " leads to " + leads_to.string() + ", outside the ledger");
    EXPECT_EQ(written.error().code(), ErrorCode::refused);
  }
  ScratchDir dir;
  fs::path ledger = dir.path() / "ledger";
  // canonical resolves any link in the scratch path itself, so the expected target text matches
  // the resolved form in the error.
  fs::path elsewhere = fs::canonical(dir.path()) / "elsewhere";
  fs::path outside = fs::canonical(dir.path()) / "outside.txt";
  std::shared_ptr<FileSystemStorage> storage = FileSystemStorage::at_path(ledger);
};

TEST_F(LedgerLinks, ALinkInsideTheLedgerIsFollowed) {
  fs::path day = ledger / "logs" / "2025-03-08.toml";
  // A relative target resolves against the link's folder, so logs/../notes.toml is
  // ledger/notes.toml.
  fs::create_symlink("../notes.toml", day);
  ASSERT_THAT(storage->write_string(day, "day"), Succeeds());
  EXPECT_TRUE(fs::is_symlink(day));
  // The link stays a link, and the write lands in its target.
  EXPECT_EQ(slurp(ledger / "notes.toml"), "day");
}

TEST_F(LedgerLinks, ALinkOutOfTheLedgerIsRefusedWhetherItsTargetExistsOrNot) {
  fs::path day = ledger / "logs" / "2025-03-08.toml";
  // logs/../../outside.txt leaves the ledger, so the write is refused and the file keeps its text.
  fs::create_symlink("../../outside.txt", day);
  expect_refused(day, outside);
  EXPECT_EQ(slurp(outside), "keep");
  fs::path dangling = ledger / "logs" / "2025-03-09.toml";
  // The target does not exist yet; the write is still refused and nothing is created there.
  fs::create_symlink(elsewhere / "new.toml", dangling);
  expect_refused(dangling, elsewhere / "new.toml");
  EXPECT_FALSE(fs::exists(elsewhere / "new.toml"));
  // A chain that passes outside and comes back in ends in the ledger.
  fs::create_symlink(ledger / "notes.toml", elsewhere / "back");
  fs::path round = ledger / "logs" / "2025-03-10.toml";
  fs::create_symlink(elsewhere / "back", round);
  EXPECT_THAT(storage->write_string(round, "day"), Succeeds());
  EXPECT_EQ(slurp(ledger / "notes.toml"), "day");
}

TEST_F(LedgerLinks, AFolderLinkOutOfTheLedgerIsRefusedBeforeAnyFolderIsMade) {
  // plans itself is a link out of the ledger, so writes below it are refused, even into a
  // subfolder not yet there, and elsewhere stays empty.
  fs::create_symlink(elsewhere, ledger / "plans");
  expect_refused(ledger / "plans" / "x.toml", elsewhere / "x.toml");
  expect_refused(ledger / "plans" / "sub" / "x.toml", elsewhere / "sub" / "x.toml");
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(LedgerLinks, ALedgerReachedThroughALinkIsResolvedFirst) {
  fs::path via = dir.path() / "ledger-link";
  fs::create_symlink(ledger, via);
  // The storage is given the link path. Writes through it count as inside, and a link out of it is
  // still refused.
  auto linked = FileSystemStorage::at_path(via);
  EXPECT_THAT(linked->write_string(via / "logs" / "2025-03-08.toml", "day"), Succeeds());
  fs::create_symlink("../../outside.txt", via / "logs" / "2025-03-09.toml");
  EXPECT_THAT(linked->write_string(via / "logs" / "2025-03-09.toml", "day"),
              FailsWith("Failed to write file: " + (via / "logs" / "2025-03-09.toml").string()));
  EXPECT_EQ(slurp(outside), "keep");
}

unsigned mode_of(const fs::path& p) {
  struct stat st;
  // lstat, so a link reports its own mode; returns 0 when the path is missing.
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Whatever the umask, a ledger is owner-only: its folders 0700, new files
// 0600, also a file written in a folder that did not exist yet.
TEST(FileSystemStorage, LedgerIsOwnerOnlyUnderAnyUmask) {
  for (mode_t mask : {mode_t{0}, mode_t{0277}}) {
    ScratchDir dir;
    // umask 0 would leave group and other bits, and 0277 would strip even owner write; both must
    // still give 0700 and 0600.
    mode_t previous = ::umask(mask);
    fs::path base = dir.path() / "home" / "ledger";
    auto storage = FileSystemStorage::init_at(base);
    // Writes before the umask is restored, so plans/new is made under the mask. The asserts come
    // after the restore, so a failure cannot leave the mask changed.
    Status written = storage ? (*storage)->write_string(base / "plans" / "new" / "p.toml", "x")
                             : Status{};
    ::umask(previous);
    ASSERT_THAT(storage, Succeeds());
    ASSERT_THAT(written, Succeeds());
    for (const fs::path& folder : {dir.path() / "home", base, base / "logs", base / "keys",
                                   base / "plans" / "new"}) {
      EXPECT_EQ(mode_of(folder), 0700u) << folder << " under umask " << mask;
    }
    EXPECT_EQ(mode_of(base / "config.toml"), 0600u) << mask;
    EXPECT_EQ(mode_of(base / "plans" / "new" / "p.toml"), 0600u) << mask;
  }
}

TEST(FileSystemStorage, FailuresNameThePathAndKeepTheCause) {
  ScratchDir dir;
  auto s = FileSystemStorage::at_path(dir.path());
  fs::path missing = dir.path() / "missing";
  auto read = s->read_string(missing);
  EXPECT_THAT(read, FailsWith("Failed to read file: " + missing.string()));
  // Two entries in the chain: the message naming the path and the cause below it.
  EXPECT_EQ(read.error().chain().size(), 2u);
  EXPECT_THAT(s->delete_file(missing), FailsWith("Failed to delete file: " + missing.string()));
  EXPECT_FALSE(s->exists(missing));
}

TEST(Glob, MatchesComponents) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // A leading * matches a leading dot, matching is case-sensitive, and * matches the empty name.
  for (const auto& c : std::initializer_list<Case>{
           {"*.toml", "a.toml", true},       {"*.toml", ".hidden.toml", true},
           {"*.toml", "a.toml.tmp", false},  {"?.json", "ab.json", false},
           {"[ab].x", "b.x", true},          {"[!ab].x", "b.x", false},
           {"[a-c]*", "car", true},          {"*a*b", "xaxxb", true},
           {"A*", "a", false},               {"*", "", true}}) {
    EXPECT_EQ(glob_match_component(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  }
  // ** joined to other text in a component is refused, and so is an unclosed bracket.
  EXPECT_FALSE(validate_glob("a**").has_value());
  EXPECT_FALSE(validate_glob("[ab").has_value());
}

TEST(Glob, ListsSortedAndRecursively) {
  ScratchDir dir;
  for (const char* name : {"b.toml", "a.toml", "sub/c.toml", "sub/deeper/d.toml", "e.json"}) {
    fs::create_directories((dir.path() / name).parent_path());
    std::ofstream(dir.path() / name) << "";
  }
  auto s = FileSystemStorage::at_path(dir.path());
  auto flat = s->list_files(dir.path(), "*.toml");
  ASSERT_THAT(flat, Succeeds());
  // A pattern without ** stays in the given folder, and the results come sorted by path.
  EXPECT_EQ(*flat, (std::vector<fs::path>{dir.path() / "a.toml", dir.path() / "b.toml"}));
  auto deep = s->list_files(dir.path(), "**/*.toml");
  ASSERT_THAT(deep, Succeeds());
  EXPECT_EQ(deep->size(), 4u);
  // Listing a missing folder succeeds rather than failing.
  EXPECT_THAT(s->list_files(dir.path() / "none", "*"), Succeeds());
}

TEST(Glob, NamesAreTheNamesOfTheListedPathsInAnyOrder) {
  ScratchDir dir;
  for (const char* name : {"b.toml", "a.toml", ".hidden.toml", "[x].toml", "sub/c.toml", "e.json"}) {
    fs::create_directories((dir.path() / name).parent_path());
    std::ofstream(dir.path() / name) << "";
  }
  auto s = FileSystemStorage::at_path(dir.path());
  for (const char* pattern : {"*.toml", "*", "?.toml", "[ab].toml", "[!a]*", "sub", "e.json",
                              "none"}) {
    auto paths = s->list_files(dir.path(), pattern);
    auto names = s->list_file_names(dir.path(), pattern);
    ASSERT_THAT(paths, Succeeds()) << pattern;
    ASSERT_THAT(names, Succeeds()) << pattern;
    std::vector<std::string> expected;
    // Names are relative to the listed folder. They are sorted because list_file_names promises no
    // order.
    for (const auto& path : *paths) expected.push_back(path.lexically_relative(dir.path()));
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, expected) << pattern;
  }
  EXPECT_THAT(*s->list_file_names(dir.path() / "none", "*"), ::testing::IsEmpty());
  // list_file_names takes one path component only, so a slash makes the pattern invalid.
  EXPECT_THAT(s->list_file_names(dir.path(), "sub/*"), FailsWith("Invalid path pattern"));
  EXPECT_THAT(s->list_file_names(dir.path(), "[a"), FailsWith("Failed to parse glob pattern"));
}

TEST(Glob, ListsAPathReachedThroughSeveralDoubleStarsOnce) {
  ScratchDir dir;
  fs::create_directories(dir.path() / "a/a/b");
  std::ofstream(dir.path() / "a/a/b/x") << "";
  std::string many;
  for (int i = 0; i < 300; ++i) many += "**/";
  auto s = FileSystemStorage::at_path(dir.path());
  for (const std::string& pattern : {"**/**/x"s, "**/a/**/x"s, "**/a/**/b/**/x"s, many + "x"}) {
    auto found = s->list_files(dir.path(), pattern);
    ASSERT_THAT(found, Succeeds());
    EXPECT_EQ(*found, std::vector<fs::path>{dir.path() / "a/a/b/x"}) << pattern;
  }
  auto dirs = s->list_files(dir.path(), "**/a");
  ASSERT_THAT(dirs, Succeeds());
  EXPECT_EQ(*dirs, (std::vector<fs::path>{dir.path() / "a", dir.path() / "a/a"}));
}

}  // namespace
}  // namespace quor
