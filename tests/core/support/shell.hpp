// What a shell command prints, for the tests that look at a ledger through
// the git command.
#pragma once

#include <cstdio>
#include <string>

namespace quor::testing {

// `command` run by the shell: its output, errors too, trailing newlines dropped.
inline std::string shell_output(const std::string& command) {
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  std::string out;
  if (pipe == nullptr) return out;
  char chunk[4096];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
  ::pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace quor::testing
