// A strict reader of git's configuration files for the settings a change
// reads without libgit2 (who commits, how the repository stores refs): only
// the plain shape git itself writes, `[section]` or `[section "sub"]` and
// `key = value` lines with comments. Anything else (includes, quoting,
// escapes, continuation lines, a key without a value...) is not understood,
// and the caller asks libgit2's full reader instead. Internal to
// core/src/history.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quor::history {

// "section.key" or "section.sub.key": section and key lower-cased as git
// compares them, the subsection as written.
using ConfigEntry = std::pair<std::string, std::string>;

// The entries of a file's text in order; none when any line is not plainly
// understood.
std::optional<std::vector<ConfigEntry>> read_config_text(std::string_view text);

// A file's entries: empty when it does not exist or cannot be read (git
// skips such a file too); none when it is not plainly understood.
std::optional<std::vector<ConfigEntry>> read_config_file(const std::string& path);

// The last value of `key` among `entries`, as git's lookup gives it.
std::optional<std::string> config_value(const std::vector<ConfigEntry>& entries,
                                        std::string_view key);

// git's booleans; none for a value that is not one.
std::optional<bool> config_bool(std::string_view value);

}  // namespace quor::history
