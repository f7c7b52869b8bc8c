#include "common.hpp"

#include <algorithm>

namespace quor::front {

FrontResult failed(FrontResult result, const Error& error) {
  result.failure = failure_of(error);
  return result;
}

std::vector<Session> rows(const Log& log) {
  std::vector<Session> sessions = log.timeline();
  std::stable_sort(sessions.begin(), sessions.end(),
                   [](const Session& a, const Session& b) { return a.start < b.start; });
  return sessions;
}

}  // namespace quor::front
