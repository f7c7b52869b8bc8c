#include "quor/utils/error.hpp"

namespace quor {

std::string Error::full_text() const {
  std::string out;
  for (const auto& message : chain_) {
    if (!out.empty()) out += ": ";
    out += message;
  }
  return out;
}

}  // namespace quor
