/*
 * Builds the one-line version text: the package version, then in parentheses the branch, the first
 * twelve characters of the commit and the first ten characters of the build timestamp, or the
 * timestamp part alone.
 */
#include "quor/front/version_line.hpp"

#include <string_view>

#include "quor/utils/version.hpp"

namespace quor::front {

std::string version_line() {
  const BuildInfo& build = build_info();
  std::string line = std::string("quor ") + build.package_version;
  std::string_view commit = build.commit, day = std::string_view(build.timestamp).substr(0, 10);
  // A commit with no character other than '0', an empty one included, counts as unknown, and the
  // branch and commit are left out.
  bool known = commit.find_first_not_of('0') != std::string_view::npos;
  if (known) {
    line += std::string(" (") + build.branch + " " + std::string(commit.substr(0, 12)) +
            ", built " + std::string(day) + ")";
  } else {
    line += " (built " + std::string(day) + ")";
  }
  return line;
}

}  // namespace quor::front
