// The index's saved hash states: where a change resumes from them, where it
// checks the whole file instead, and that a damaged saved file reads as none.
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "history/index_checksums.hpp"
#include "support/memory_storage.hpp"

namespace quor::history {
namespace {

using testing::ScratchDir;

std::string digest_bytes(const Sha1Digest& digest) {
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

// Some 50 kB of bytes and their SHA-1, as an index file ends.
std::string file_with_checksum() {
  std::string bytes;
  for (size_t i = 0; i < 50'000; ++i) bytes += static_cast<char>((i * 31 + i / 97) & 0xFF);
  return bytes + digest_bytes(sha1(bytes));
}

IndexChecksums saved_for(const std::string& file, const IndexIdentity& identity) {
  StatedHash hash;
  hash.update(std::string_view(file).substr(0, file.size() - 20));
  IndexChecksums saved{identity, {}, hash.states()};
  std::copy(file.end() - 20, file.end(), saved.checksum.begin());
  return saved;
}

TEST(HistoryIndexChecksums, ResumesFromSavedStatesOnlyWhenTheyProveRight) {
  const std::string file = file_with_checksum();
  const size_t end = file.size() - 20;
  const IndexIdentity ours{file.size(), 1, 2, 3, 4, 5, 6};
  IndexIdentity theirs = ours;
  theirs.ctime_ns += 1;
  struct Case {
    const char* name;
    size_t first;
    std::function<void(IndexChecksums&, IndexIdentity&)> change;
    bool trusts_prefix;  // a prefix changed in place (stat kept) is not looked at
  };
  const Case cases[] = {
      {"saved for this file, a change past the middle", 40'000, {}, true},
      {"saved for this file, a change at the end", end, {}, true},
      {"saved for this file, a change in the first interval", 100, {}, true},
      {"another file since", 40'000, [&](auto&, auto& id) { id = theirs; }, false},
      {"another checksum", 40'000, [](auto& s, auto&) { s.checksum[3] ^= 1; }, false},
      {"a damaged state", 40'000,
       [](auto& s, auto&) { s.states[40'000 / kStateEvery][2] ^= 1; }, false},
      {"every state damaged", end,
       [](auto& s, auto&) {
         for (Sha1::State& state : s.states) state[0] += 1;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IndexChecksums saved = saved_for(file, ours);
    IndexIdentity now = ours;
    if (c.change) c.change(saved, now);
    std::optional<StatedHash> hash = hashed_before(file, now, saved, c.first);
    ASSERT_TRUE(hash.has_value());
    EXPECT_EQ(hash->bytes_hashed(), c.first);
    EXPECT_EQ(digest_bytes(hash->digest()), digest_bytes(sha1(file.substr(0, c.first))));
    // Its states are the true ones, to be saved for the next change.
    StatedHash reference;
    reference.update(std::string_view(file).substr(0, c.first));
    EXPECT_EQ(hash->states(), reference.states());

    // The same file changed in place near its start, its stat kept: not
    // looked at when the states were saved for it (this is what spares the
    // hashing), refused by the whole check otherwise.
    std::string changed = file;
    changed[10] ^= 1;
    EXPECT_EQ(hashed_before(changed, now, saved, c.first).has_value(), c.trusts_prefix);
  }
  // Nothing saved: the whole check, which a wrong checksum fails.
  EXPECT_TRUE(hashed_before(file, ours, std::nullopt, 40'000).has_value());
  std::string wrong = file;
  wrong[end - 1] ^= 1;
  EXPECT_FALSE(hashed_before(wrong, ours, std::nullopt, 40'000).has_value());
}

TEST(HistoryIndexChecksums, ASavedFileReadsBackAndADamagedOneReadsAsNone) {
  ScratchDir dir;
  const std::string file = file_with_checksum();
  const std::string path = (dir.path() / "quor-index-checksums").string();
  IndexChecksums saved = saved_for(file, {file.size(), 1, 2, 3, 4, 5, 6});
  save_index_checksums(path, saved);
  std::optional<IndexChecksums> read = read_index_checksums(path, file.size());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->identity, saved.identity);
  EXPECT_EQ(read->checksum, saved.checksum);
  EXPECT_EQ(read->states, saved.states);

  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  const std::string good = all.str();
  const std::pair<const char*, std::function<std::string()>> damages[] = {
      {"cut short", [&] { return good.substr(0, good.size() - 1); }},
      {"a byte more", [&] { return good + "x"; }},
      {"empty", [] { return std::string(); }},
      {"a flipped bit in a state", [&] { std::string s = good; s[200] ^= 1; return s; }},
      {"a flipped bit in its own checksum", [&] { std::string s = good; s.back() ^= 1; return s; }},
      {"another magic", [&] { std::string s = good; s[0] = 'Q'; return s; }},
  };
  for (const auto& [name, damaged] : damages) {
    SCOPED_TRACE(name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged();
    EXPECT_FALSE(read_index_checksums(path, file.size()).has_value());
  }
  // Saved over a longer file, in place: cut to its own size.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << good << std::string(5000, 'x');
  save_index_checksums(path, saved);
  EXPECT_TRUE(read_index_checksums(path, file.size()).has_value());
  // Saved for an index of another size: not this one's.
  EXPECT_FALSE(read_index_checksums(path, file.size() + kStateEvery).has_value());
  EXPECT_FALSE(read_index_checksums(path, file.size() + 1).has_value());
  EXPECT_FALSE(read_index_checksums((dir.path() / "missing").string(), file.size()).has_value());
}

}  // namespace
}  // namespace quor::history
