/*
 * Gives the rest of the core plain C++ calls over the ICU table. Each wrapper fetches
 * icu_text_calls(), fills a fresh output string and returns it by value. Only to_ascii can fail,
 * and it turns the reported reason into an InternalFailure, so callers never deal with the
 * out-parameter form.
 */
#include "quor/utils/error.hpp"
#include "unicode/icu_text.hpp"

namespace quor {
namespace icu_text {

std::string to_ascii(std::string_view text) {
  std::string out, error;
  if (!icu_text_calls().to_ascii(text, out, error)) throw InternalFailure(error);
  return out;
}

std::string lower(std::string_view text) {
  std::string out;
  icu_text_calls().lower(text, out);
  return out;
}

std::string upper(std::string_view text) {
  std::string out;
  icu_text_calls().upper(text, out);
  return out;
}

std::string_view trim(std::string_view text) { return icu_text_calls().trim(text); }

std::string fold_case(std::string_view text) {
  std::string out;
  icu_text_calls().fold_case(text, out);
  return out;
}

bool is_white_space(char32_t c) { return icu_text_calls().is_white_space(c); }
bool is_printable(char32_t c) { return icu_text_calls().is_printable(c); }
int decimal_digit(char32_t c) { return icu_text_calls().decimal_digit(c); }
int cell_width(char32_t c) { return icu_text_calls().cell_width(c); }

}  // namespace icu_text
}  // namespace quor
