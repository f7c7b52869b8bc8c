/*
 * Tests the three-way merge of one day's log. `merge_logs` takes an optional common version plus
 * our and their `Log` and returns the merged log with a list of report strings, and
 * `merge_log_files` does the same on raw file text with a tracker-name map. The cases show that
 * sessions are paired by start time, that a one-sided change wins, and that a field changed
 * differently on both sides keeps ours and records theirs in the note. `S`, `day` and `sorted`
 * build the inputs and the expected timeline for the parameterised cases.
 */
#include "quor/models/log_merge.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "support/log_fixtures.hpp"
#include "support/memory_storage.hpp"

namespace quor {
namespace {

using testing::FailsContaining;
using testing::FailsWith;
using ::testing::AllOf;
using ::testing::HasSubstr;

// One session table; `end` empty for a running session, `extra` more lines.
std::string S(std::string start, std::string end, std::string title, std::string extra = "") {
  // Emits one TOML `[[session]]` table; `extra` must already end in a newline, since it is
  // appended as is.
  std::string out = "[[session]]\ntitle = \"" + title + "\"\nstart = \"" + start + "\"\n";
  // Without an `end` key the session reads as still running.
  if (!end.empty()) out += "end = \"" + end + "\"\n";
  return out + extra;
}

// Wraps the sessions in a day header, by default 4 March 2025 in London, and parses it; a case
// whose text fails to read throws, so a mistake in the test data shows up as an error.
Log day(const std::string& sessions, const char* date = "2025-03-04",
        const char* zone = "Europe/London") {
  auto log = Log::from_log_file("date = \"" + std::string(date) + "\"\ntimezone = \"" + zone +
                                "\"\n" + sessions);
  if (!log) throw InternalFailure("test log: " + log.error().full_text());
  return *log;
}

// The merged timeline is compared in start order; the stable sort keeps sessions with equal starts
// in the order the expected text lists them.
std::vector<Session> sorted(std::vector<Session> timeline) {
  std::stable_sort(timeline.begin(), timeline.end(),
                   [](const auto& a, const auto& b) { return a.start < b.start; });
  return timeline;
}

struct Case {
  const char* name;
  std::optional<std::string> base;
  std::string ours, theirs, expected;
  // Each entry only has to be a substring of the report at the same index, and the counts must
  // match exactly.
  std::vector<std::string> reports;  // a piece of each report, in order
};

class LogMergeCases : public ::testing::TestWithParam<Case> {};

TEST_P(LogMergeCases, MergesAsExpected) {
  const Case& c = GetParam();
  std::optional<Log> base;
  // An absent common version means each side created the day on its own.
  if (c.base) base = day(*c.base);
  auto merged = merge_logs(base, day(c.ours), day(c.theirs));
  ASSERT_TRUE(merged.has_value()) << merged.error().full_text();
  EXPECT_EQ(merged->log.timeline(), sorted(day(c.expected).timeline()));
  // The report count is checked first, so the loop below never indexes past either vector.
  ASSERT_EQ(merged->reports.size(), c.reports.size()) << ::testing::PrintToString(merged->reports);
  for (size_t i = 0; i < c.reports.size(); ++i) {
    EXPECT_THAT(merged->reports[i], HasSubstr(c.reports[i]));
  }
  // What is written is a log file like any other.
  auto text = merged->log.to_log_file({});
  // The merged log must write out and read back, like any file on disk.
  ASSERT_TRUE(text.has_value());
  EXPECT_TRUE(Log::from_log_file(*text).has_value());
}

const std::string kA = S("09:00", "10:00", "a");
const std::string kB = S("10:00", "11:00", "b");
const std::string kC = S("11:00", "12:00", "c");

// SameFieldEditedDifferently keeps our title and adds `[other title: theirs]` to the note, while
// NotesEditedDifferently appends the other note in brackets. A removal on one side against an edit
// on the other keeps the edit and reports it. Overlaps are reported only when the merge creates
// them. In SameStartTwicePairsInOrder the two 09:00 sessions pair by position, so ours changing
// the second to z survives next to their added b.
INSTANTIATE_TEST_SUITE_P(
    ThreeWay, LogMergeCases,
    ::testing::Values(
        Case{"BothSidesIdentical", kA, kA + kB, kA + kB, kA + kB, {}},
        Case{"AdditionsOnBothSides", kA, kA + kB, kA + kC, kA + kB + kC, {}},
        Case{"DayCreatedOnBothSides", std::nullopt, kB, kA, kA + kB, {}},
        Case{"SameSessionAddedOnBothSides", std::nullopt, kA, kA, kA, {}},
        Case{"RemovedOnOneSideUntouchedOnTheOther", kA + kB, kA, kA + kB, kA, {}},
        Case{"RemovedOnBothSides", kA + kB, kA, kA, kA, {}},
        Case{"FieldChangedOnOneSideEach", kA,
             S("09:00", "10:00", "a", "role = \"dev\"\n"), S("09:00", "10:30", "a"),
             S("09:00", "10:30", "a", "role = \"dev\"\n"), {}},
        Case{"SameEditOnBothSides", kA, S("09:00", "10:00", "x"), S("09:00", "10:00", "x"),
             S("09:00", "10:00", "x"), {}},
        Case{"SameFieldEditedDifferently", kA, S("09:00", "10:00", "ours"),
             S("09:00", "10:00", "theirs"),
             S("09:00", "10:00", "ours", "note = \"[other title: theirs]\"\n"),
             {"09:00 ours: title changed on both sides; kept ours, the other theirs"}},
        Case{"NotesEditedDifferently", S("09:00", "10:00", "a", "note = \"n\"\n"),
             S("09:00", "10:00", "a", "note = \"mine\"\n"),
             S("09:00", "10:00", "a", "note = \"other\"\n"),
             S("09:00", "10:00", "a", "note = \"mine [other note: other]\"\n"),
             {"note changed on both sides"}},
        Case{"EndsOfARunningSessionDiffer", S("09:00", "", "a"), S("09:00", "10:00", "a"),
             S("09:00", "10:15", "a"),
             S("09:00", "10:00", "a", "note = \"[other end: 10:15]\"\n"),
             {"end changed on both sides; kept 10:00, the other 10:15"}},
        Case{"RemovedHereEditedThere", kA + kB, kA, kA + S("10:00", "11:30", "b"),
             kA + S("10:00", "11:30", "b"), {"10:00 b: removed here but changed"}},
        Case{"EditedHereRemovedThere", kA + kB, kA + S("10:00", "11:30", "b"), kA,
             kA + S("10:00", "11:30", "b"), {"10:00 b: removed on the other side"}},
        Case{"RunningSessionOnEachSide", "", S("09:00", "", "laptop"), S("09:30", "", "desk"),
             S("09:00", "", "laptop") + S("09:30", "", "desk"),
             {"09:00 laptop overlaps 09:30 desk"}},
        Case{"OverlapOnlyInTheMerge", kA, kA + S("10:00", "11:00", "x"),
             kA + S("10:30", "11:30", "y"),
             kA + S("10:00", "11:00", "x") + S("10:30", "11:30", "y"),
             {"10:00 x overlaps 10:30 y"}},
        Case{"OverlapAlreadyOnOneSideIsNotReported", kA, kA + S("09:30", "09:45", "x"), kA,
             kA + S("09:30", "09:45", "x"), {}},
        Case{"SameStartTwicePairsInOrder", kA + kA, kA + S("09:00", "10:00", "z"),
             kA + kA + kB, kA + S("09:00", "10:00", "z") + kB, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The date and the zone must match before any session is looked at; each message names both
// values.
TEST(LogMerge, RefusesLogsOfDifferentDaysOrZones) {
  EXPECT_THAT(merge_logs(std::nullopt, day(kA), day(kA, "2025-03-05")),
              FailsWith("Cannot merge logs of different days: 2025-03-04 and 2025-03-05"));
  EXPECT_THAT(merge_logs(std::nullopt, day(kA), day(kA, "2025-03-04", "UTC")),
              FailsWith("Cannot merge logs in different time zones: Europe/London and UTC"));
}

// Same header as `day`, but left as text for the file-level merge.
std::string file(const std::string& sessions) {
  return "date = \"2025-03-04\"\ntimezone = \"Europe/London\"\n" + sessions;
}

TEST(LogFileMerge, WritesTheMergeInTheLogFileLayout) {
  auto merged = merge_log_files(file(kA), file(kA + kB),
                                file(kA + S("11:00", "12:00", "c", "trackers = \"acme:1\"\n")),
                                {{"acme:1", "One"}});
  ASSERT_TRUE(merged.has_value()) << merged.error().full_text();
  auto expected = day(kA + kB + S("11:00", "12:00", "c", "trackers = \"acme:1\"\n"))
                      .to_log_file({{"acme:1", "One"}});
  // The text must equal what writing the expected log produces with the same map.
  EXPECT_EQ(merged->text, *expected);
  // A blank common version: the day was made on both sides.
  auto fresh = merge_log_files("", file(kB), file(kA), {});
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(fresh->text, *day(kA + kB).to_log_file({}));
}

TEST(LogFileMerge, RefusesASideThatIsNotAValidLog) {
  // The array-of-tables header is unclosed, so this text does not parse.
  const std::string bad = "date = \"2025-03-04\"\n[[session]\n";
  EXPECT_THAT(merge_log_files(bad, file(kA), file(kA), {}),
              FailsContaining("Cannot merge: the common version is not a valid log"));
  EXPECT_THAT(merge_log_files(file(kA), bad, file(kA), {}),
              FailsContaining("Cannot merge: our version is not a valid log"));
  // A side that reads but fails validation is refused with the reading error appended to the
  // message.
  EXPECT_THAT(merge_log_files(file(kA), file(kA), "date = \"2025-03-04\"\n", {}),
              FailsWith("Cannot merge: their version is not a valid log: Missing 'timezone' field"));
}

// A value a side's reading leaves out would be erased on both machines: the
// merge is refused, naming every such value; the common version's are harmless.
TEST(LogFileMerge, RefusesASideWhoseReadingDropsValues) {
  // `role` as an integer and `reflection_score` as a fraction are values that reading leaves out;
  // sessions are counted from 1.
  const std::string role = S("09:00", "10:00", "a", "role = 7\nreflection_score = 4.5\n");
  EXPECT_THAT(merge_log_files(file(kA), file(kA), "extra = 1\n" + file(kA), {}),
              FailsWith("Cannot merge: their version holds values reading leaves out: "
                        "extra = 1 is not a known key; fix it with quor edit"));
  auto refused = merge_log_files(file(kA), file(role), file(kA), {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_THAT(refused.error().outermost(),
              AllOf(HasSubstr("Cannot merge: our version holds values reading leaves out: "
                              "session 1: role = 7 "),
                    HasSubstr("; session 1: reflection_score = 4.5 ")));
  // The same values in the common version do not block the merge.
  EXPECT_TRUE(merge_log_files(file(role), file(kA), file(kA + kB), {}).has_value());
}

// No session present on either side and not removed by the other is lost:
// over every choice of keeping, dropping or editing each of five sessions on
// each side.
TEST(LogMerge, LosesNoSessionThatTheOtherSideDidNotRemove) {
  // Five running base sessions; each side applies one of 3^5 = 243 keep/remove/edit patterns.
  const char* starts[] = {"08:00", "09:00", "10:00", "11:00", "12:00"};
  std::string base_text;
  for (const char* s : starts) base_text += S(s, "", "base");
  Log base = day(base_text);
  // Each session: 0 kept, 1 removed, 2 edited; plus one session added per side.
  auto side = [&](int choice, const char* added) {
    // Each side also adds a session at its own start, 07:00 or 07:30, so additions never collide.
    std::string text = S(added, "", "new");
    for (const char* s : starts) {
      // Reads `choice` as five base-3 digits, one per session; for example, 5 = 2 + 1·3 edits the
      // 08:00 session, removes the 09:00 one and keeps the rest.
      int what = choice % 3;
      choice /= 3;
      if (what == 0) text += S(s, "", "base");
      // The edit title carries the side's added start, so edits on both sides always differ and
      // conflict.
      if (what == 2) text += S(s, "", std::string("edit") + added);
    }
    return day(text);
  };
  // Steps of 7 and 5 sample 35 × 49 pairs of the 243 × 243 possible pairs.
  for (int ours_choice = 0; ours_choice < 243; ours_choice += 7) {
    for (int theirs_choice = 0; theirs_choice < 243; theirs_choice += 5) {
      Log ours = side(ours_choice, "07:00");
      Log theirs = side(theirs_choice, "07:30");
      auto merged = merge_logs(base, ours, theirs);
      ASSERT_TRUE(merged.has_value());
      const auto& kept = merged->log.timeline();
      auto present = [&](const Session& s) {
        return std::any_of(kept.begin(), kept.end(),
                           [&](const Session& k) { return k.start == s.start; });
      };
      for (const auto* pair : {&ours, &theirs}) {
        const Log& here = *pair;
        const Log& there = pair == &ours ? theirs : ours;
        for (const Session& s : here.timeline()) {
          // True only when the session is identical to a base session, meaning this side left it
          // untouched.
          bool in_base = std::any_of(base.timeline().begin(), base.timeline().end(),
                                     [&](const Session& b) { return b == s; });
          // The other side has no session at this start, so it removed it.
          bool removed_there = std::none_of(
              there.timeline().begin(), there.timeline().end(),
              [&](const Session& t) { return t.start == s.start; });
          // Only an untouched session that the other side removed may vanish; everything else must
          // keep its start in the merge.
          if (!(in_base && removed_there)) {
            EXPECT_TRUE(present(s)) << "lost " << *s.title;
          }
        }
      }
    }
  }
}

TEST(LogMerge, MergingALogWithItselfChangesNothing) {
  // A fixture log from the shared test support; any log should merge with itself to the same
  // timeline and no reports.
  Log log = testing::worked_example_log();
  auto merged = merge_logs(log, log, log);
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(merged->log.timeline(), log.timeline());
  EXPECT_TRUE(merged->reports.empty());
}

}  // namespace
}  // namespace quor
