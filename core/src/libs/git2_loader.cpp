// libgit2's calls through quor_git2.so, loaded the first time a change is
// recorded in history: libgit2 and the libraries it brings cost time at every
// start, and most commands never record one. Beside the module, or where the
// program named it (set_history_library_path).
//
// A function-local static makes the first load once for all threads; a
// failed load throws, and the next call tries again.
#include "libs/git2_calls.hpp"
#include "libs/shim_library.hpp"
#include "shim_stamps.hpp"
#include "quor/history/library.hpp"

namespace quor {
namespace {

std::string& named_path() {
  static std::string path;
  return path;
}

}  // namespace

void set_history_library_path(std::string path) { named_path() = std::move(path); }

const Git2Calls& git2_calls() {
  static const auto* loaded = static_cast<const Git2Calls*>(load_shim_table(
      named_path().empty() ? beside_core("quor_git2.so") : named_path(), "quor_git2_calls",
      "history library", kGit2CallsStamp));
  return *loaded;
}

}  // namespace quor
