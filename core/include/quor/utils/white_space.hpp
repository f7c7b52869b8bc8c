// Trimming white space from UTF-8 text by the Unicode White_Space property
// (so no-break and ideographic spaces count, as well as ASCII space, tab and
// line ends). Pure functions, safe from any thread.
#pragma once

#include <string_view>

namespace quor {

// `text` without leading and trailing white space. Invalid UTF-8 sequences
// are not white space.
std::string_view trim_unicode(std::string_view text);

}  // namespace quor
