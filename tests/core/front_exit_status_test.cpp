/*
 * Checks how failure causes map to process exit statuses: the status of each ErrorCode, the status
 * a Failure keeps when context is added to an error, and the list of statuses that help shows.
 */
#include "quor/front/exit_status.hpp"

#include <gtest/gtest.h>

#include <set>

#include "quor/front/terminal.hpp"

namespace quor::front {
namespace {

TEST(FrontExitStatus, EachCauseEndsWithTheStatusOfItsKind) {
  struct Case {
    ErrorCode code;
    int status;
  };
  for (const auto& c : std::vector<Case>{{ErrorCode::unspecified, 1},
                                         {ErrorCode::invalid_input, 1},
                                         {ErrorCode::refused, 1},
                                         {ErrorCode::not_found, 3},
                                         {ErrorCode::uninitialized, 3},
                                         {ErrorCode::conflict, 4},
                                         {ErrorCode::changed_since_read, 4},
                                         {ErrorCode::io, 5}}) {
    // error_code_name labels a failing case with the name of its code.
    EXPECT_EQ(static_cast<int>(exit_status(c.code)), c.status) << error_code_name(c.code);
  }
}

TEST(FrontExitStatus, AFailureKeepsTheStatusOfItsInnermostCodeThroughContext) {
  Error error(ErrorCode::io, "No space left on device");
  error.context("Failed to write log for 2025-03-04");
  Failure failure = failure_of(error);
  // Context added over an io error does not change its status: the failure still ends with 5 and
  // keeps the io code.
  EXPECT_EQ(failure.exit_code, 5);
  EXPECT_EQ(failure.code, ErrorCode::io);
  // An Error made from a message alone ends with status 1, as an internal failure does.
  EXPECT_EQ(failure_of(Error("no cause named")).exit_code, 1);
  EXPECT_EQ(internal_failure_of("boom").exit_code, 1);
}

TEST(FrontExitStatus, HelpListsEveryStatusOnceInOrder) {
  std::vector<int> listed;
  for (const auto& row : exit_status_meanings()) {
    listed.push_back(static_cast<int>(row.status));
    EXPECT_FALSE(row.meaning.empty());
  }
  EXPECT_EQ(listed, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  std::set<int> reached;
  // Casts each integer from 0 up to the value of refused to an ErrorCode, so this covers the
  // enumerators declared up to refused.
  for (int code = 0; code <= static_cast<int>(ErrorCode::refused); ++code) {
    reached.insert(static_cast<int>(exit_status(static_cast<ErrorCode>(code))));
  }
  EXPECT_EQ(reached, (std::set<int>{1, 3, 4, 5}));  // 0 and 2 are no failure of the core
}

}  // namespace
}  // namespace quor::front
