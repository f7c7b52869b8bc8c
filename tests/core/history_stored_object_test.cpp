// Uncompressed loose objects, read back by the git command: across the
// stored blocks' 64 kB boundaries (the object's header and bytes written as
// slices around the blocks' headers), with every byte value, and checked by
// git's own strict check.
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "history/pieces.hpp"
#include "history/sha1.hpp"
#include "history/stored_object.hpp"
#include "quor/utils/strings.hpp"
#include "support/memory_storage.hpp"
#include "support/shell.hpp"

namespace quor::history {
namespace {

using quor::testing::shell_output;
using testing::ScratchDir;
using testing::Succeeds;

std::string object_id(std::string_view type, const std::string& data) {
  Sha1 hash;
  hash.update(format("{} {}", type, data.size()));
  hash.update("\0", 1);
  hash.update(data);
  std::string out;
  for (unsigned char c : hash.finish()) {
    out += "0123456789abcdef"[c >> 4];
    out += "0123456789abcdef"[c & 15];
  }
  return out;
}

TEST(HistoryStoredObject, GitReadsBackEveryBlockBoundary) {
  ScratchDir dir;
  quor::testing::isolate_git(dir.path().string());
  // Through an unnamed file, and through a named temporary as where the file
  // system cannot make one.
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    std::string repo = (dir.path() / (unnamed ? "unnamed" : "named")).string();
    ASSERT_EQ(shell_output("git init -q '" + repo + "' && echo ok"), "ok");
    // 65524 and 131058: with "blob <size>\0" the object ends at a block's end.
    for (size_t size : {size_t{0}, size_t{1}, size_t{65524}, size_t{65535}, size_t{65536},
                        size_t{131'058}, size_t{200'001}}) {
      SCOPED_TRACE(size);
      std::string data;
      for (size_t i = 0; i < size; ++i) data += static_cast<char>((i * 7 + i / 251) & 0xFF);
      std::string id = object_id("blob", data);
      std::string objects = repo + "/.git/objects";
      ASSERT_THAT(write_stored_object(objects, id, "blob", data, unnamed), Succeeds());
      // Written twice: the second finds it and keeps it.
      ASSERT_THAT(write_stored_object(objects, id, "blob", data, unnamed), Succeeds());
      EXPECT_EQ(shell_output("git -C '" + repo + "' cat-file blob " + id + " | git -C '" + repo +
                             "' hash-object --stdin"),
                id);
      EXPECT_EQ(shell_output("stat -c %a '" + objects + "/" + id.substr(0, 2) + "/" +
                             id.substr(2) + "'"),
                "444");
    }
    EXPECT_EQ(shell_output("git -C '" + repo + "' fsck --strict --no-dangling && echo clean"),
              "clean");
    EXPECT_EQ(shell_output("find '" + repo + "/.git/objects' -name 'tmp_*'"), "");
  }
}

// Every byte 0xFF is the largest the sums get between two reductions.
TEST(HistoryStoredObject, Adler32MatchesZlibsAcrossBlocksAndRuns) {
  // Blocks of 32 bytes, runs of 5536 (173 blocks) between two reductions.
  for (size_t size : {size_t{0}, size_t{1}, size_t{31}, size_t{32}, size_t{33}, size_t{5535},
                      size_t{5536}, size_t{5537}, size_t{100'003}}) {
    for (char fill : {'\xff', '\0', 'x'}) {
      SCOPED_TRACE(format("{} bytes of {}", size, int(static_cast<unsigned char>(fill))));
      std::string data(size, fill);
      if (fill == 'x') {
        for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
      }
      uLong theirs = ::adler32(::adler32(0L, Z_NULL, 0),
                               reinterpret_cast<const Bytef*>(data.data()),
                               static_cast<uInt>(data.size()));
      EXPECT_EQ(adler32(data), theirs);
    }
  }
}

// More slices than one writev takes (IOV_MAX, 1024 on Linux), empty ones
// among them: every byte in order.
TEST(HistoryPieces, ManySlicesGoOutInOrder) {
  ScratchDir dir;
  std::vector<std::string> parts;
  std::string expected;
  for (size_t i = 0; i < 3000; ++i) {
    parts.push_back(i % 7 == 0 ? "" : format("{}-", i));
    expected += parts.back();
  }
  Pieces pieces;
  for (const std::string& part : parts) pieces.add(part);
  EXPECT_EQ(pieces.size(), expected.size());
  std::string path = (dir.path() / "out").string();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_THAT(write_pieces(fd, pieces, path), Succeeds());
  ::close(fd);
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  EXPECT_EQ(all.str(), expected);
}

TEST(HistoryStoredObject, AStoreThatCannotBeWrittenIsAnError) {
  ScratchDir dir;
  std::string id = object_id("blob", "x");
  for (bool unnamed : {true, false}) {
    auto written = write_stored_object((dir.path() / "missing").string(), id, "blob", "x", unnamed);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().code(), ErrorCode::io);
  }
}

}  // namespace
}  // namespace quor::history
