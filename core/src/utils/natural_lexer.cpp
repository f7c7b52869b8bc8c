/*
 * Splits a text into tokens in one left-to-right pass. Runs of ASCII digits become numbers
 * carrying their value, runs of ASCII letters become words, and each of : / - . , becomes a
 * one-character punct token. Blanks only separate tokens. Each token keeps a view of the raw text
 * and an ASCII lower-case copy. Any other byte, including every non-ASCII one, stops the pass with
 * an error naming that character.
 */
#include "utils/natural_lexer.hpp"

#include "quor/utils/strings.hpp"

namespace quor::natural {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_punct(char c) { return c == ':' || c == '/' || c == '-' || c == '.' || c == ','; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The whole UTF-8 sequence starting at `from`, for a readable message.
std::string_view character_at(std::string_view text, size_t from) {
  // Continuation bytes (10xxxxxx) are included, so "é" is quoted whole instead of as half a
  // character.
  size_t to = from + 1;
  while (to < text.size() && (static_cast<unsigned char>(text[to]) & 0xC0) == 0x80) ++to;
  return text.substr(from, to - from);
}

}  // namespace

Result<std::vector<Token>> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    size_t start = i;
    if (is_blank(c)) {
      ++i;
      continue;
    }
    // `raw` will view into `text`, so the caller's text must outlive the returned tokens.
    Token token{Token::Kind::punct, "", {}, 0};
    if (is_digit(c)) {
      token.kind = Token::Kind::number;
      while (i < text.size() && is_digit(text[i])) {
        // This fires just before a tenth digit would be added, so the message quotes the first ten
        // digits. Nine digits (at most 999,999,999) always fit in a long.
        if (i - start == 9) {
          return fail(ErrorCode::invalid_input,
                      format("number too long: '{}'", utf8_lossy(text.substr(start, 10))));
        }
        token.value = token.value * 10 + (text[i] - '0');
        ++i;
      }
    } else if (is_letter(c)) {
      token.kind = Token::Kind::word;
      while (i < text.size() && is_letter(text[i])) ++i;
    } else if (is_punct(c)) {
      ++i;
    } else {
      return fail(ErrorCode::invalid_input,
                  format("did not understand '{}'", utf8_lossy(character_at(text, i))));
    }
    token.raw = text.substr(start, i - start);
    for (char r : token.raw) token.lower += lower(r);
    tokens.push_back(std::move(token));
  }
  return tokens;
}

}  // namespace quor::natural
