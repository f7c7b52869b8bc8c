// Where libgit2's calls (quor_git2.so) are, in builds that load them on first
// use. By default the library is looked for beside the shared object the core
// is linked into (the Python module); a program that has the core linked in
// and lives elsewhere (the native `quor` executable) names it here, before
// any change is recorded. Not thread-safe: call it once, at start-up.
#pragma once

#include <string>

namespace quor {

void set_history_library_path(std::string path);

}  // namespace quor
