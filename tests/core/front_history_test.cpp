/*
 * Checks the subject that history_subject builds. When entries are given, it joins them with "; ".
 * Otherwise it gives quor, the command and each argument quoted so a shell reads it back
 * unchanged, including empty, non-ASCII, $-bearing and multi-line arguments.
 */
#include "quor/front/history.hpp"

#include <gtest/gtest.h>

namespace quor::front {
namespace {

TEST(FrontHistory, TheSubjectIsTheCommandsEntriesElseItsLineAsAShellReadsIt) {
  EXPECT_EQ(history_subject({"start 09:00 A", "stop"}, "start", {"A"}), "start 09:00 A; stop");
  EXPECT_EQ(history_subject({}, "stop", {}), "quor stop");
  EXPECT_EQ(history_subject({}, "", {}), "quor");
  EXPECT_EQ(history_subject({}, "start", {"Code review", "-n", "it's", "", "a@b.c/d-e_f:1,2%+="}),
            "quor start 'Code review' -n 'it'\"'\"'s' '' a@b.c/d-e_f:1,2%+=");
  EXPECT_EQ(history_subject({}, "start", {"Ünï", "$HOME", "a\nb"}),
            "quor start 'Ünï' '$HOME' 'a\nb'");
}

}  // namespace
}  // namespace quor::front
