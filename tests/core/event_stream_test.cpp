/*
 * Checks how raw file-system notifications become storage events and how the Debouncer spaces them
 * out. process_event reports only a create, remove, data change or rename of a .toml file directly
 * in logs or plans, and the first path that qualifies picks the event. The Debouncer takes noted
 * events with their times. next_due gives the time when the next one is ready, and take_due hands
 * back those whose time has come.
 */
#include "quor/storage/event_stream.hpp"

#include <gtest/gtest.h>

namespace quor {
namespace {

using namespace std::chrono_literals;
using Kind = FsNotification::Kind;

const std::filesystem::path kLogs = "/l/logs";
const std::filesystem::path kPlans = "/l/plans";

TEST(ProcessEvent, ReportsTomlFilesDirectlyInLogsAndPlans) {
  struct Case {
    Kind kind;
    std::vector<std::filesystem::path> paths;
    std::optional<StorageEvent> expected;
  };
  const StorageEvent log{StorageEvent::Kind::kLogChanged, "/l/logs/2025-03-05.toml"};
  const StorageEvent plan{StorageEvent::Kind::kPlanChanged, "/l/plans/acme.2025-03-01.toml"};
  // A bare .toml, an upper-case extension, a hidden temporary file, a file in a subfolder or in
  // another folder, and the logs folder itself all give nothing.
  const std::vector<Case> cases = {
      {Kind::kCreate, {log.path}, log},
      {Kind::kRemove, {plan.path}, plan},
      {Kind::kModifyData, {log.path}, log},
      {Kind::kRename, {log.path}, log},
      {Kind::kModifyMetadata, {log.path}, std::nullopt},
      {Kind::kAccess, {log.path}, std::nullopt},
      {Kind::kOther, {log.path}, std::nullopt},
      {Kind::kModifyData, {"/l/logs/notes.txt"}, std::nullopt},
      {Kind::kModifyData, {"/l/logs/x.TOML"}, std::nullopt},
      {Kind::kModifyData, {"/l/logs/.toml"}, std::nullopt},
      {Kind::kModifyData, {"/l/logs/.2025-03-05.toml.42-0.tmp"}, std::nullopt},
      {Kind::kModifyData, {"/l/logs/sub/2025-03-05.toml"}, std::nullopt},
      {Kind::kModifyData, {"/l/remotes/a.toml"}, std::nullopt},
      {Kind::kModifyData, {"/l/logs"}, std::nullopt},
      // The first matching path decides.
      {Kind::kRename, {"/l/logs/a.txt", plan.path, log.path}, plan},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(process_event({c.kind, c.paths}, kLogs, kPlans), c.expected) << c.paths.front();
  }
}

TEST(StorageEvent, NamesItsType) {
  EXPECT_EQ((StorageEvent{StorageEvent::Kind::kLogChanged, "a"}.type_name()), "log_changed");
  EXPECT_EQ((StorageEvent{StorageEvent::Kind::kPlanChanged, "a"}.type_name()), "plan_changed");
}

const StorageEvent kA{StorageEvent::Kind::kLogChanged, "/l/logs/a.toml"};
const StorageEvent kB{StorageEvent::Kind::kPlanChanged, "/l/plans/b.toml"};
// A zero time point; only differences from it matter.
const Debouncer::Clock::time_point t0{};

std::vector<StorageEvent> events(std::initializer_list<StorageEvent> list) { return list; }

TEST(Debouncer, OneBurstIsOneEventOnceThePathSettles) {
  Debouncer d;
  EXPECT_EQ(d.next_due(), std::nullopt);
  d.note(kA, t0);
  d.note(kA, t0 + 30ms);  // the write after the truncate of one save
  d.note(kB, t0 + 10ms);
  // Each path is due 50ms after its last note. b is due at 10+50=60ms and a at 30+50=80ms, because
  // a's second note pushed it back.
  EXPECT_EQ(d.next_due(), t0 + 60ms) << "b settles first";
  EXPECT_EQ(d.take_due(t0 + 59ms), events({}));
  EXPECT_EQ(d.take_due(t0 + 60ms), events({kB}));
  EXPECT_EQ(d.take_due(t0 + 80ms), events({kA}));
  EXPECT_EQ(d.next_due(), std::nullopt);
}

TEST(Debouncer, TheLastChangeIsAlwaysReportedWithin200Milliseconds) {
  Debouncer d;
  // A writer that never pauses long enough to settle is still reported.
  for (auto t = 0ms; t <= 400ms; t += 20ms) {
    // With a note every 20ms the path never stays quiet for 50ms, so sends come from the kWindow
    // cap instead.
    d.note(kA, t0 + t);
    auto due = d.next_due();
    ASSERT_TRUE(due);
    EXPECT_LE(*due - (t0 + t), Debouncer::kWindow) << t.count();
    for (auto& sent : d.take_due(t0 + t)) EXPECT_EQ(sent, kA);
  }
  // A change right after an event waits out the window, then is sent.
  Debouncer e;
  e.note(kA, t0);
  EXPECT_EQ(e.take_due(t0 + 50ms), events({kA}));
  e.note(kA, t0 + 60ms);
  // The last send was at 50ms, so this change waits until 50+200=250ms rather than 60+50=110ms.
  EXPECT_EQ(e.next_due(), t0 + 250ms);
  EXPECT_EQ(e.take_due(t0 + 249ms), events({}));
  EXPECT_EQ(e.take_due(t0 + 250ms), events({kA}));
  // Saves half a second apart are two events, each as soon as it settles.
  e.note(kA, t0 + 750ms);
  EXPECT_EQ(e.take_due(t0 + 800ms), events({kA}));
}

}  // namespace
}  // namespace quor
