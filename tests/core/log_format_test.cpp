#include "quor/models/log_format.hpp"

#include <gtest/gtest.h>

namespace quor {
namespace {

using std::chrono::seconds;

TEST(LogFormat, DurationTextNamesThePiecesPresent) {
  struct Case {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "0 seconds"},
      {1, "1 second"},
      {45, "45 seconds"},
      {60, "1 minute"},
      {61, "1 minute and 1 second"},
      {150, "2 minutes and 30 seconds"},
      {3600, "1 hour"},
      {3601, "1 hour and 1 second"},
      {5400, "1 hour and 30 minutes"},
      {7322, "2 hours, 2 minutes and 2 seconds"},
      {3661, "1 hour, 1 minute and 1 second"},
  };
  for (const auto& c : cases) EXPECT_EQ(duration_text(seconds(c.seconds)), c.text);
  // Fractions are cut toward zero.
  EXPECT_EQ(duration_text(std::chrono::milliseconds(59999)), "59 seconds");
}

TEST(LogFormat, CommentsDerivedValuesOnly) {
  std::string text =
      "--date_format = \"HH:mm\"\n"
      "title = \"--x = 1\"\n"
      "  --indented = 1\n"
      "--duration=\"1 hour\"\n"
      "--9bad = 1\n"
      "--empty =";
  EXPECT_EQ(comment_derived_values(text),
            "# date_format = \"HH:mm\"\n"
            "title = \"--x = 1\"\n"
            "  --indented = 1\n"
            "# duration=\"1 hour\"\n"
            "--9bad = 1\n"
            "--empty =");
}

TEST(LogFormat, AlignsKeyLinesToTheWidestKey) {
  std::string text =
      "# a = comment\n"
      "version = \"1.2\"\n"
      "date = \"2025-03-04\" # Tuesday\n"
      "\n"
      "[[session]]\n"
      "title = \"a=b\"\n"
      "reflection_score = 4\n"
      "trackers = [\n"
      "   \"x=y\", # name\n"
      "]\n"
      "  # indented = comment";
  EXPECT_EQ(align_key_lines(text),
            "# a = comment\n"
            "version          = \"1.2\"\n"
            "date             = \"2025-03-04\" # Tuesday\n"
            "\n"
            "[[session]]\n"
            "title = \"a=b\"\n"
            "reflection_score = 4\n"
            "trackers         = [\n"
            "   \"x=y\", # name\n"
            "]\n"
            "  # indented = comment");
}

TEST(LogFormat, KeyWidthCountsBytesAndLinesWithSeveralEquals) {
  EXPECT_EQ(align_key_lines("a = 1\nlonger_key = \"x=y\""),
            "a          = 1\nlonger_key = \"x=y\"");
  EXPECT_EQ(align_key_lines("k=v"), "k = v");
}

TEST(LogFormat, CommentSafeKeepsTrackerNamesOnOneLine) {
  EXPECT_EQ(comment_safe("Project One"), "Project One");
  EXPECT_EQ(comment_safe("first\nsecond"), "first");
  EXPECT_EQ(comment_safe("a\r\nb"), "a");
  EXPECT_EQ(comment_safe("tab\there\x01\x7F"), "tab\there  ");
}

}  // namespace
}  // namespace quor
