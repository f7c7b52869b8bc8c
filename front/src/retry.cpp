/*
 * Runs a change, then, while it fails with changed_since_read, runs it again holding the storage's
 * update lock, up to kRaceRetries more times.
 */
#include "retry.hpp"

#include "common.hpp"
#include "quor/utils/strings.hpp"

namespace quor::front {
namespace {

bool lost_race(const FrontResult& result) {
  return result.failure && result.failure->code == ErrorCode::changed_since_read;
}

}  // namespace

FrontResult retried(const Workspace& ws, const std::function<FrontResult()>& change) {
  FrontResult result = change();
  for (int attempt = 0; attempt < kRaceRetries && lost_race(result); ++attempt) {
    // The lock lives for one attempt and is released before the next.
    auto lock = ws.storage()->lock_for_update();
    if (!lock) return failed(std::move(result), lock.error());
    result = change();
  }
  // Losing every retry adds an explanation to the failure's message.
  if (lost_race(result)) {
    result.failure->message +=
        format(" (and again each of the {} times the change was run under the ledger's lock: "
               "something writes the ledger without taking it)",
               kRaceRetries);
  }
  return result;
}

}  // namespace quor::front
