// What a shell command prints, for the tests that look at a ledger through
// the git command, and the environment those git commands run in.
#pragma once

#include <cstdio>
#include <cstdlib>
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

// git for this process and its children: `home` for HOME, no user or system
// configuration, a known author and committer.
inline void isolate_git(const std::string& home) {
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  for (const char* who : {"GIT_AUTHOR", "GIT_COMMITTER"}) {
    ::setenv((std::string(who) + "_NAME").c_str(), "Tester", 1);
    ::setenv((std::string(who) + "_EMAIL").c_str(), "tester@example.org", 1);
  }
}

}  // namespace quor::testing
