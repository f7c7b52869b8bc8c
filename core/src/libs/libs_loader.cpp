// RE2's and libsodium's calls through the libraries beside the module
// (quor_re2.so, quor_sodium.so), each loaded the first time one of its calls
// is needed: loading them costs a quarter of a millisecond at every start,
// and most commands use neither.
//
// A function-local static makes the first load once for all threads; a
// failed load throws, and the next call tries again. No Python is called
// while the guard is held, so a thread waiting on it with the GIL cannot
// block the one loading.
#include "libs/regex_calls.hpp"
#include "libs/shim_library.hpp"
#include "shim_stamps.hpp"
#include "libs/sodium_calls.hpp"

namespace quor {

const RegexCalls& regex_calls() {
  static const auto* loaded = static_cast<const RegexCalls*>(
      load_shim_table(beside_core("quor_re2.so"), "quor_regex_calls",
                      "regular expression library", kRegexCallsStamp));
  return *loaded;
}

const SodiumCalls& sodium_calls() {
  static const auto* loaded = static_cast<const SodiumCalls*>(
      load_shim_table(beside_core("quor_sodium.so"), "quor_sodium_calls", "cryptography library",
                      kSodiumCallsStamp));
  return *loaded;
}

}  // namespace quor
