/*
 * Accepts a name only when it is non-empty, not "." or "..", and free of '/' and NUL, so it names
 * one directory entry; a refusal becomes an invalid_input status.
 */
#include "quor/utils/safe_name.hpp"

#include "quor/utils/strings.hpp"

namespace quor {

bool is_safe_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

Status check_file_name(std::string_view kind, std::string_view name) {
  if (is_safe_file_name(name)) return {};
  return fail(ErrorCode::invalid_input, format("Invalid {} name '{}'", kind, name));
}

}  // namespace quor
