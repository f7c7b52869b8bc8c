// Slugs: lower-case ASCII identifiers made from free text ("Acme Corp." ->
// "acme-corp"). They name plans and serve the "slugify" template filter.
//
// Non-ASCII text is first transliterated to ASCII with ICU's
// "Any-Latin; Latin-ASCII" transliterator; leftover combining marks are
// dropped, so decomposed and composed accents give the same slug. Creating
// it costs tens of milliseconds, so it is created once per process, lazily,
// and only when a slug of non-ASCII text is asked for; ASCII text never
// touches ICU.
// Safe to call from several threads.
#pragma once

#include <string>
#include <string_view>

namespace quor {

// ASCII letters lower-cased, digits kept, every run of other characters
// (including characters without a transliteration) one "-", no "-" at
// either end. Text made only of separators gives "".
std::string slugify(std::string_view text);

}  // namespace quor
