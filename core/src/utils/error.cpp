/*
 * Names each ErrorCode and joins an Error's message chain with ": " separators.
 */
#include "quor/utils/error.hpp"

namespace quor {

std::string_view error_code_name(ErrorCode code) {
  switch (code) {
    case ErrorCode::unspecified: return "unspecified";
    case ErrorCode::invalid_input: return "invalid_input";
    case ErrorCode::not_found: return "not_found";
    case ErrorCode::changed_since_read: return "changed_since_read";
    case ErrorCode::conflict: return "conflict";
    case ErrorCode::io: return "io";
    case ErrorCode::uninitialized: return "uninitialized";
    case ErrorCode::refused: return "refused";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer.
  return "unspecified";
}

std::string Error::full_text() const {
  std::string out;
  for (const auto& message : chain_) {
    if (!out.empty()) out += ": ";
    out += message;
  }
  return out;
}

}  // namespace quor
