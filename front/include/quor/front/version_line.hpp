// What `quor --version` prints: the package version and the source it was
// built from. The module's version() keeps its fixed template, whose
// literal "-dirty" says nothing of the tree it was built from; the command
// says only what the build knew. Pure; safe from any thread.
#pragma once

#include <string>

namespace quor::front {

// "quor 0.1.17-dev37 (main 51c09b6ab4c2, built 2026-12-14)"; without the
// branch and commit when the build read no git checkout (an sdist's).
std::string version_line();

}  // namespace quor::front
