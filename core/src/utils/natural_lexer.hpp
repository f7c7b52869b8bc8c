// Internal to the natural-language date parser: splits a text into numbers,
// words and the separators : / - . , (blanks only separate). Anything else
// is refused with the character named.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quor/utils/error.hpp"

namespace quor::natural {

struct Token {
  enum class Kind { number, word, punct };
  Kind kind;
  std::string lower;     // ASCII lower case, for matching
  std::string_view raw;  // as written, for messages
  long value = 0;        // numbers only
};

// At most nine digits per number, so values never overflow.
Result<std::vector<Token>> tokenize(std::string_view text);

}  // namespace quor::natural
