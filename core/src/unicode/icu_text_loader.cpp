// The ICU calls through the library beside the module (quor_icu_text.so),
// loaded the first time text that is not ASCII needs one.
#include <dlfcn.h>

#include <string>

#include "quor/utils/error.hpp"
#include "quor/utils/unicode_library.hpp"
#include "unicode/icu_text.hpp"

namespace quor {
namespace {

constexpr const char* kLibrary = "quor_icu_text.so";

std::string& named_path() {
  static std::string path;
  return path;
}

// The library named by the program, else the one beside the shared object
// this code is linked into.
std::string library_path() {
  if (!named_path().empty()) return named_path();
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&library_path), &info) == 0 || info.dli_fname == nullptr) {
    return kLibrary;
  }
  std::string self = info.dli_fname;
  size_t slash = self.rfind('/');
  return slash == std::string::npos ? kLibrary : self.substr(0, slash + 1) + kLibrary;
}

}  // namespace

void set_unicode_library_path(std::string path) { named_path() = std::move(path); }

const IcuTextCalls& icu_text_calls() {
  static const IcuTextCalls* loaded = [] {
    std::string path = library_path();
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      throw InternalFailure("Cannot load the Unicode support library " + path + ": " +
                            (why != nullptr ? why : "unknown error"));
    }
    auto table = reinterpret_cast<const IcuTextCalls* (*)()>(::dlsym(handle, "quor_icu_text_calls"));
    if (table == nullptr) throw InternalFailure(path + " has no quor_icu_text_calls");
    return table();
  }();
  return *loaded;
}

}  // namespace quor
