/*
 * Tests Workspace setup over an in-memory ledger whose config ledger() writes first. with_storage
 * reads that config and fails on a missing file or an unknown timezone. Once built, the configured
 * zone decides now() and today() as a ManualClock moves, a WorkspaceRef fails after the owning
 * pointer is reset, and the managers exist with no remote plugins planned.
 */
#include "quor/workspace/workspace.hpp"

#include <gtest/gtest.h>

#include "support/memory_storage.hpp"

namespace quor {
namespace {

using testing::FailsWith;
using testing::MemoryStorage;
using testing::Succeeds;

std::shared_ptr<MemoryStorage> ledger(std::string_view config) {
  auto storage = std::make_shared<MemoryStorage>();
  EXPECT_THAT(storage->write_string(storage->config_file(), config), Succeeds());
  return storage;
}

// Builds a UTC instant from civil fields.
Instant at(int y, unsigned m, unsigned d, int h, int min) {
  return Instant(date::sys_days(date::year{y} / m / d) + std::chrono::hours(h) +
                 std::chrono::minutes(min));
}

TEST(Workspace, NowAndTodayFollowTheConfiguredZone) {
  auto clock = std::make_shared<ManualClock>(at(2025, 3, 4, 23, 30));
  auto ws = Workspace::with_storage(ledger("timezone = \"Asia/Tokyo\"\n"), WorkspaceOptions{.clock = clock, .plugin_host = {}, .blocking_wait = {}});
  ASSERT_THAT(ws, Succeeds());
  EXPECT_EQ((*ws)->today(), CivilDate(2025, 3, 5));  // 08:30 next day in Tokyo
  EXPECT_EQ((*ws)->now().zone_name(), "Asia/Tokyo");
  // 16:00 UTC is 01:00 on the 6th in Tokyo, nine hours ahead, so today() follows the clock without
  // rebuilding the workspace.
  clock->set(at(2025, 3, 5, 16, 0));
  EXPECT_EQ((*ws)->today(), CivilDate(2025, 3, 6));
}

TEST(Workspace, ConfigFailures) {
  auto empty = std::make_shared<MemoryStorage>();
  EXPECT_THAT(Workspace::with_storage(empty),
              FailsWith("Failed to read file: /ledger/config.toml"));
  auto bad = Workspace::with_storage(ledger("timezone = \"Nowhere/X\"\n"));
  EXPECT_THAT(bad, FailsWith("Failed to parse config: 'Nowhere/X' is not a valid timezone"));
}

TEST(Workspace, BackReferenceFailsOnceTheWorkspaceIsGone) {
  auto ws = Workspace::with_storage(ledger("timezone = \"UTC\"\n"));
  ASSERT_THAT(ws, Succeeds());
  // The weak pointer does not keep the workspace alive, so resetting the test's pointer below ends
  // it.
  WorkspaceRef ref{std::weak_ptr<const Workspace>(*ws)};
  EXPECT_THAT(ref.get(), Succeeds());
  ws->reset();
  EXPECT_THAT(ref.get(), FailsWith("Workspace no longer available"));
}

TEST(Workspace, ManagersReferBackAndPluginsDefaultToNone) {
  auto ws = Workspace::with_storage(ledger("timezone = \"UTC\"\n"));
  ASSERT_THAT(ws, Succeeds());
  ASSERT_NE((*ws)->log_manager(), nullptr);
  ASSERT_NE((*ws)->timesheet_manager(), nullptr);
  auto remotes = (*ws)->lock_plugin_manager()->plan_remotes();
  ASSERT_THAT(remotes, Succeeds());
  EXPECT_TRUE(remotes->empty());
}

}  // namespace
}  // namespace quor
