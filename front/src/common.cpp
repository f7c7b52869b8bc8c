/*
 * Helpers the front commands share: a failed result, a day's sessions in row order, and CSV field
 * quoting.
 */
#include "common.hpp"

#include <algorithm>

namespace quor::front {

FrontResult failed(FrontResult result, const Error& error) {
  result.failure = failure_of(error);
  return result;
}

std::vector<Session> rows(const Log& log) {
  std::vector<Session> sessions = log.timeline();
  // The stable sort keeps sessions with equal starts in their timeline order, so the same rows get
  // the same numbers in every command that uses them.
  std::stable_sort(sessions.begin(), sessions.end(),
                   [](const Session& a, const Session& b) { return a.start < b.start; });
  return sessions;
}

std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

}  // namespace quor::front
