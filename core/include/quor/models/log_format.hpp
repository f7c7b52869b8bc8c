// The pieces of the log file layout: derived-value comments, the alignment
// of key lines, duration texts and time texts. `Log::to_log_file` puts them
// together; they are exposed for tests and for tools that rewrite log text.
// Pure functions, safe from any thread.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace quor {

// A line "--key = value" carries a value the writer derived; it becomes the
// comment "# key = value" so that it is never read back.
inline constexpr std::string_view DERIVED_VALUE_REGEX =
    R"((?m)^--([a-zA-Z_-][a-zA-Z0-9_-]*\s*=\s*.+)$)";

// Replaces every line matching DERIVED_VALUE_REGEX by "# " and the line
// without its leading "--".
std::string comment_derived_values(std::string text);

// Aligns the "=" of every key line (a line holding "=", not starting with a
// blank, whose first non-blank character is not "#") to the widest key of
// the whole text. Lines holding more than one "=" count for the width but
// stay as they are.
std::string align_key_lines(std::string_view text);

// "1 hour and 30 minutes", "0 seconds", "2 hours, 1 minute and 5 seconds":
// the whole seconds of `duration`, truncated toward zero.
std::string duration_text(std::chrono::nanoseconds duration);

// A tracker name fit for a comment: cut at its first line break, other
// control characters replaced by blanks (TOML allows none in comments).
std::string comment_safe(std::string_view name);

}  // namespace quor
