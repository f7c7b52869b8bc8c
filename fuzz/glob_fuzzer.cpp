// The glob matcher. The input's first line is a pattern, the rest a name:
// the pattern is matched against the name component by component, and
// listed over a small fixed tree (never above it: no absolute patterns, no
// "..").
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fuzz_support.hpp"
#include "quor/storage/glob.hpp"

namespace {

namespace fs = std::filesystem;

// A temporary tree with a few directories, dot files and a symbolic link.
const fs::path& tree() {
  static const fs::path root = [] {
    fs::path dir = fs::temp_directory_path() / ("quor-glob-fuzz-" + std::to_string(::getpid()));
    for (const char* sub : {"logs", "plans/a", "plans/a/b", ".hidden"}) {
      fs::create_directories(dir / sub);
    }
    for (const char* file : {"config.toml", "logs/2025-03-04.toml", "logs/.x.toml.1-0.tmp",
                             "plans/a/p.2025-01-01.toml", "plans/a/b/[c].toml", ".hidden/k"}) {
      std::ofstream(dir / file) << "x";
    }
    std::error_code ec;
    fs::create_directory_symlink(dir / "plans", dir / "logs/loop", ec);
    std::atexit([] { fs::remove_all(tree()); });
    return dir;
  }();
  return root;
}

bool escapes(std::string_view pattern) {
  if (pattern.starts_with('/')) return true;
  size_t start = 0;
  while (start <= pattern.size()) {
    size_t end = pattern.find('/', start);
    if (end == std::string_view::npos) end = pattern.size();
    if (pattern.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return pattern.find('\0') != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quor;
  std::string_view text = fuzz::as_text(data, size);
  size_t newline = text.find('\n');
  std::string_view pattern = text.substr(0, newline);
  std::string_view name = newline == std::string_view::npos ? "" : text.substr(newline + 1);
  if (!validate_glob(pattern)) return 0;
  if (pattern.find('/') == std::string_view::npos && name.find('/') == std::string_view::npos) {
    (void)glob_match_component(pattern, name);
  }
  if (!escapes(pattern)) (void)glob_paths((tree() / std::string(pattern)).native());
  return 0;
}
