/*
 * Shared helpers for the front commands: handover and failure results, the day's numbered rows,
 * and ASCII-only text checks.
 */
#include "front/common.hpp"

#include <algorithm>

namespace quor::front {

FrontResult handed_over() {
  FrontResult result;
  result.handover = true;
  return result;
}

FrontResult failed(FrontResult result, const Error& error) {
  result.failure = failure_of(error);
  return result;
}

std::vector<Session> rows(const Log& log) {
  std::vector<Session> sessions = log.timeline();
  // Stable, so sessions with the same start keep their timeline order, which fixes their row
  // numbers.
  std::stable_sort(sessions.begin(), sessions.end(),
                   [](const Session& a, const Session& b) { return a.start < b.start; });
  return sessions;
}

bool is_ascii(std::string_view text) {
  // Any byte from 0x80 up belongs to a multi-byte UTF-8 character; empty text counts as ASCII.
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only A to Z change; every other byte passes unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace quor::front
