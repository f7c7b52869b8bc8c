// The ICU calls through the library beside the module (quor_icu_text.so),
// loaded the first time text that is not ASCII needs one.
#include <string>

#include "libs/shim_library.hpp"
#include "shim_stamps.hpp"
#include "quor/utils/unicode_library.hpp"
#include "unicode/icu_text.hpp"

namespace quor {
namespace {

std::string& named_path() {
  static std::string path;
  return path;
}

}  // namespace

void set_unicode_library_path(std::string path) { named_path() = std::move(path); }

const IcuTextCalls& icu_text_calls() {
  static const auto* loaded = static_cast<const IcuTextCalls*>(load_shim_table(
      named_path().empty() ? beside_core("quor_icu_text.so") : named_path(),
      "quor_icu_text_calls", "Unicode support library", kIcuTextCallsStamp));
  return *loaded;
}

}  // namespace quor
