// The core's own small libraries over a third-party one (ICU, RE2,
// libsodium), loaded the first time a call needs them: each exports one
// function returning its table of calls.
#pragma once

#include <string>
#include <string_view>

namespace quor {

// `file` in the directory of the shared object the core is linked into (the
// Python module); `file` alone when that cannot be told.
std::string beside_core(std::string_view file);

// Loads the library at `path` and returns what its function `symbol`
// returns, once its function `symbol`_stamp has returned `stamp` (the
// table header's SHA-1 this program was built with, shim_stamps.hpp).
// Throws InternalFailure with a one-line reason naming the file ("Cannot
// load the {what} {path}: ..."), so that a later call tries again.
const void* load_shim_table(const std::string& path, const char* symbol, std::string_view what,
                            std::string_view stamp);

}  // namespace quor
