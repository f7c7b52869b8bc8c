#include "libs/shim_library.hpp"

#include <dlfcn.h>

#include "quor/utils/error.hpp"
#include "quor/utils/strings.hpp"

namespace quor {

std::string beside_core(std::string_view file) {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&beside_core), &info) == 0 || info.dli_fname == nullptr) {
    return std::string(file);
  }
  std::string self = info.dli_fname;
  size_t slash = self.rfind('/');
  return slash == std::string::npos ? std::string(file) : self.substr(0, slash + 1).append(file);
}

const void* load_shim_table(const std::string& path, const char* symbol, std::string_view what) {
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    throw InternalFailure(format("Cannot load the {} {}: {}", what, path,
                                 std::string_view(why != nullptr ? why : "unknown error")));
  }
  auto table = reinterpret_cast<const void* (*)()>(::dlsym(handle, symbol));
  if (table == nullptr) throw InternalFailure(path + " has no " + symbol);
  return table();
}

}  // namespace quor
