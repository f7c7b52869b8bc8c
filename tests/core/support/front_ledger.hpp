// A ledger for the front layer's tests: Europe/London over the in-memory
// storage, its clock set by the test, with builders for its days and plans.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quor/front/commands.hpp"
#include "support/log_fixtures.hpp"
#include "support/memory_storage.hpp"

namespace quor::testing {

inline const CivilDate kToday(2025, 3, 4);  // a Tuesday

// A ledger in Europe/London over the in-memory storage, its clock set by the test.
class FrontLedgerTest : public ::testing::Test {
 protected:
  void SetUp() override { open(""); }

  void open(std::string_view extra_config) {
    memory_ = std::make_shared<MemoryStorage>();
    std::string config = "timezone = \"Europe/London\"\n" + std::string(extra_config);
    ASSERT_THAT(memory_->write_string(memory_->config_file(), config), Succeeds());
    clock_ = std::make_shared<ManualClock>(at(kToday, 12, 0).instant());
    auto ws = Workspace::with_storage(
        memory_, WorkspaceOptions{.clock = clock_, .plugin_host = {}, .blocking_wait = {}});
    ASSERT_THAT(ws, Succeeds());
    ws_ = *ws;
  }

  ZonedInstant at(CivilDate day, int hour, int minute) const {
    return quor::testing::at(day, hour, minute, quor::testing::zone("Europe/London"));
  }
  ZonedInstant now() const { return ws_->now(); }
  void set_now(CivilDate day, int hour, int minute) {
    clock_->set(at(day, hour, minute).instant());
  }
  void put(CivilDate day, std::vector<Session> sessions) {
    Log log(day, quor::testing::zone("Europe/London"), std::move(sessions));
    ASSERT_THAT(ws_->log_manager()->write_log(log, {}), Succeeds());
  }
  Session running(std::string title, CivilDate day, int hour, int minute) const {
    return quor::testing::session(std::move(title), at(day, hour, minute));
  }
  Session closed(std::string title, CivilDate day, int h0, int m0, int h1, int m1) const {
    return quor::testing::session(std::move(title), at(day, h0, m0), at(day, h1, m1));
  }

  // A plan of `source` in force from 2025-01-01, with `body` after its header.
  void plan(const std::string& source, const std::string& body) {
    auto path = memory_->plan_dir() / (source + ".20250101.toml");
    std::string text = "source = \"" + source + "\"\nvalid_from = \"2025-01-01\"\n" + body;
    ASSERT_THAT(memory_->write_string(path, text), Succeeds());
  }
  // The day's sessions as stored.
  std::vector<Session> day(CivilDate date) const {
    auto log = ws_->log_manager()->get_log(date);
    EXPECT_TRUE(log.has_value());
    return log ? log->timeline() : std::vector<Session>{};
  }
  Session last_session() const {
    auto log = ws_->log_manager()->get_log(kToday);
    EXPECT_TRUE(log.has_value() && !log->timeline().empty());
    return log->timeline().back();
  }

  static std::vector<std::string> texts(const front::FrontResult& r) {
    std::vector<std::string> out;
    for (const auto& line : r.out) out.push_back(line.style + "|" + line.text);
    return out;
  }

  std::shared_ptr<MemoryStorage> memory_;
  std::shared_ptr<ManualClock> clock_;
  std::shared_ptr<Workspace> ws_;
};

}  // namespace quor::testing
