#include "handover.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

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

std::string on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    // (an empty entry would mean the working directory: never run from there)
    if (dir.empty() || dir.front() != '/') continue;
    std::string candidate = std::string(dir) + "/" + name;
    if (runnable(candidate)) return candidate;
  }
  return {};
}

namespace {

// `text` as a Python string literal.
std::string python_literal(const std::string& text) {
  std::string literal = "'";
  for (char c : text) {
    if (c == '\\' || c == '\'') literal += '\\';
    if (c == '\n') {
      literal += "\\n";
      continue;
    }
    literal += c;
  }
  return literal + "'";
}

// What runs the command: the interpreter beside the executable; else, as
// `pip install --user` leaves it (bin/ with no interpreter, the packages in
// ../lib/pythonX.Y/site-packages), the same Python version found on PATH,
// told where the packages are (an active virtual environment would not see
// the user's site).
struct Runner {
  std::string python;
  std::string entry;
};

Runner find_runner(const std::string& self) {
  std::string python = find_interpreter(self);
  if (!python.empty()) return {python, kEntry};
  std::filesystem::path site = std::filesystem::path(self).parent_path().parent_path() / "lib" /
                               QUOR_PYTHON_NAME / "site-packages";
  std::error_code error;
  if (!self.empty() && std::filesystem::is_directory(site / "quor_cli", error)) {
    python = on_path(QUOR_PYTHON_NAME);
    if (!python.empty()) {
      return {python, "import site; site.addsitedir(" + python_literal(site.string()) + "); " +
                          kEntry};
    }
  }
  return {};
}

}  // namespace

int hand_over(const std::vector<std::string>& args) {
  std::string self = self_path();
  Runner runner = find_runner(self);
  if (runner.python.empty()) {
    std::fprintf(stderr, "Error: no Python interpreter beside %s to run this command\n",
                 self.empty() ? "quor" : self.c_str());
    return 1;
  }
  // argv[0] is the interpreter's path: Python finds its environment from it.
  // `-c` rather than `-m quor_cli`: -m imports runpy and what it needs (about
  // 8 ms here), for every command handed over.
  std::vector<const char*> argv = {runner.python.c_str(), "-P", "-c", runner.entry.c_str()};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  ::execv(runner.python.c_str(), const_cast<char* const*>(argv.data()));
  std::fprintf(stderr, "Error: cannot run %s: %s\n", runner.python.c_str(), std::strerror(errno));
  return 1;
}

}  // namespace quor::native
