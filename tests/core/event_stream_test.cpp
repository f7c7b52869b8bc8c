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

TEST(Debouncer, AdmitsOneEventPerPathPer200Milliseconds) {
  Debouncer debouncer;
  const Debouncer::Clock::time_point t0{};
  EXPECT_TRUE(debouncer.admit("a", t0));
  EXPECT_TRUE(debouncer.admit("b", t0 + 10ms)) << "other paths are independent";
  EXPECT_FALSE(debouncer.admit("a", t0 + 150ms));
  EXPECT_FALSE(debouncer.admit("a", t0 + 200ms)) << "the window includes 200 ms";
  EXPECT_TRUE(debouncer.admit("a", t0 + 201ms)) << "dropped events do not extend the window";
  EXPECT_FALSE(debouncer.admit("a", t0 + 300ms));
  EXPECT_TRUE(debouncer.admit("a", t0 + 500ms));
}

}  // namespace
}  // namespace quor
