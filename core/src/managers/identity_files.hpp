// What the identity manager's units share: the rule for names and the
// reading of a key file's text.
#pragma once

#include <string_view>

#include "quor/utils/error.hpp"
#include "quor/utils/safe_name.hpp"
#include "quor/utils/strings.hpp"

namespace quor {

// Besides being one safe path component, a name must not end in ".pub": its
// key file would be another identity's public file, and listing skips it.
inline Status check_identity_name(std::string_view name) {
  if (name.ends_with(".pub")) {
    return fail(ErrorCode::invalid_input, format("Invalid identity name '{}'", name));
  }
  return check_file_name("identity", name);
}

// A name given to a new key: "+" in it would read as the start of a further
// key's label ("id_<name>+<label>.pub").
inline Status check_new_identity_name(std::string_view name) {
  if (name.find('+') != std::string_view::npos) {
    return fail(ErrorCode::invalid_input, format("Invalid identity name '{}'", name));
  }
  return check_identity_name(name);
}

inline std::string_view trim_white_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace quor
