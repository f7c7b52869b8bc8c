// Where the Unicode support library (quor_icu_text.so) is, in builds that
// load it on first use. By default it is looked for beside the shared object
// the core is linked into (the Python module); a program that has the core
// linked in and lives elsewhere (the native `quor` executable) names it here,
// before any text needs it. Not thread-safe: call it once, at start-up.
#pragma once

#include <string>

namespace quor {

void set_unicode_library_path(std::string path);

}  // namespace quor
