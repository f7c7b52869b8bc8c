// Unicode case mapping of UTF-8 text (full mappings, root locale), used by
// case-insensitive filters and template filters. ASCII text takes a fast path
// that never touches ICU. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace quor {

// `text` in lowercase by Unicode rules ("ÄBC" -> "äbc", "İ" -> "i̇").
// Invalid UTF-8 sequences become U+FFFD.
std::string to_lower_unicode(std::string_view text);

// `text` case folded by Unicode's full folding, as Python's str.casefold():
// "Straße" -> "strasse", "ΣΑΣ" -> "σασ". Invalid UTF-8 sequences become U+FFFD.
std::string fold_case_unicode(std::string_view text);

// `text` in uppercase by Unicode rules ("straße" -> "STRASSE").
std::string to_upper_unicode(std::string_view text);

}  // namespace quor
