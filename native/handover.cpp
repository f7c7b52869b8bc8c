#include "handover.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace quor::native {
namespace {

// What `python -m quor_cli` runs, without runpy.
constexpr const char* kEntry = "import quor_cli; quor_cli.main()";

bool runnable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

}  // namespace

std::string self_path() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

std::string find_interpreter(const std::string& self) {
  std::string dir = std::filesystem::path(self).parent_path().string();
  for (const char* name : {"python3", "python"}) {
    std::string path = dir + "/" + name;
    if (!dir.empty() && runnable(path)) return path;
  }
#ifdef QUOR_TREE_PYTHON
  // An in-tree build has no interpreter beside it: the one it was built with.
  if (runnable(QUOR_TREE_PYTHON)) return QUOR_TREE_PYTHON;
#endif
  return {};
}

int hand_over(const std::vector<std::string>& args) {
  std::string self = self_path();
  std::string python = find_interpreter(self);
  if (python.empty()) {
    std::fprintf(stderr, "Error: no Python interpreter beside %s to run this command\n",
                 self.empty() ? "quor" : self.c_str());
    return 1;
  }
  // argv[0] is the interpreter's path: Python finds its environment from it.
  // `-c` rather than `-m quor_cli`: -m imports runpy and what it needs (about
  // 8 ms here), for every command handed over.
  std::vector<const char*> argv = {python.c_str(), "-P", "-c", kEntry};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  ::execv(python.c_str(), const_cast<char* const*>(argv.data()));
  std::fprintf(stderr, "Error: cannot run %s: %s\n", python.c_str(), std::strerror(errno));
  return 1;
}

}  // namespace quor::native
