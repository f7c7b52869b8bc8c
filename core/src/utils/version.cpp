/*
 * Formats the package version, branch, commit and timestamp from build_info() into one line of
 * text.
 */
#include "quor/utils/version.hpp"

#include "quor/utils/strings.hpp"

namespace quor {

std::string version_text() {
  const auto& b = build_info();
  return format("{} ({} {}-dirty, {})", b.package_version, b.branch, b.commit, b.timestamp);
}

}  // namespace quor
