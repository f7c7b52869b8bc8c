// The version text, composed from values fixed at build time.
#pragma once

#include <string>

namespace quor {

struct BuildInfo {
  const char* package_version;
  const char* branch;
  const char* commit;     // 40 hexadecimal digits
  const char* timestamp;  // RFC 3339, nine fractional digits, "Z"
};

const BuildInfo& build_info();

// "{version} ({branch} {commit}-dirty, {timestamp})"
std::string version_text();

// The product's web address, shown in log file headers and timesheet
// version texts.
inline constexpr const char* kProductUrl = "https://quor.dev";

}  // namespace quor
