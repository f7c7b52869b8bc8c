// Uncompressed loose objects, read back by the git command: across the
// stored blocks' 64 kB boundaries (the object's header and bytes written as
// slices around the blocks' headers), with every byte value, and checked by
// git's own strict check.
#include <string>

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
  std::string repo = (dir.path() / "repo").string();
  ASSERT_EQ(shell_output("git init -q '" + repo + "' && echo ok"), "ok");
  // 65524 and 131058: with "blob <size>\0" the object ends at a block's end.
  for (size_t size : {size_t{0}, size_t{1}, size_t{65524}, size_t{65535}, size_t{65536},
                      size_t{131'058}, size_t{200'001}}) {
    SCOPED_TRACE(size);
    std::string data;
    for (size_t i = 0; i < size; ++i) data += static_cast<char>((i * 7 + i / 251) & 0xFF);
    std::string id = object_id("blob", data);
    ASSERT_THAT(write_stored_object(repo + "/.git/objects", id, "blob", data), Succeeds());
    // Written twice: the second finds it and keeps it.
    ASSERT_THAT(write_stored_object(repo + "/.git/objects", id, "blob", data), Succeeds());
    EXPECT_EQ(shell_output("git -C '" + repo + "' cat-file blob " + id + " | git -C '" + repo +
                           "' hash-object --stdin"),
              id);
  }
  EXPECT_EQ(shell_output("git -C '" + repo + "' fsck --strict --no-dangling && echo clean"),
            "clean");
  EXPECT_EQ(shell_output("find '" + repo + "/.git/objects' -name 'tmp_*'"), "");
}

TEST(HistoryStoredObject, AStoreThatCannotBeWrittenIsAnError) {
  ScratchDir dir;
  std::string id = object_id("blob", "x");
  auto written = write_stored_object((dir.path() / "missing").string(), id, "blob", "x");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().code(), ErrorCode::io);
}

}  // namespace
}  // namespace quor::history
