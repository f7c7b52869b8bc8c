/*
 * Finds and opens the core's helper shared libraries. beside_core names a file in the directory of
 * the shared object holding this code. load_shim_table opens that file, refuses it unless its
 * stamp matches, and returns its table. Each failure throws InternalFailure, so nothing of a
 * refused library is kept.
 */
#include "libs/shim_library.hpp"

#include <dlfcn.h>

#include "quor/utils/error.hpp"
#include "quor/utils/strings.hpp"

namespace quor {

std::string beside_core(std::string_view file) {
  Dl_info info{};
  // dladdr on this function's own address names the object it was loaded from, that is, the module
  // rather than the Python executable.
  if (::dladdr(reinterpret_cast<void*>(&beside_core), &info) == 0 || info.dli_fname == nullptr) {
    return std::string(file);
  }
  std::string self = info.dli_fname;
  size_t slash = self.rfind('/');
  // Example: "/opt/m/core.so" with "quor_re2.so" gives "/opt/m/quor_re2.so". A name with no slash
  // gives `file` alone, which dlopen then looks up on its search path.
  return slash == std::string::npos ? std::string(file) : self.substr(0, slash + 1).append(file);
}

const void* load_shim_table(const std::string& path, const char* symbol, std::string_view what,
                            std::string_view stamp) {
  // RTLD_NOW makes unresolved symbols fail here rather than at a first call. RTLD_LOCAL keeps the
  // library's symbols out of the global namespace.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    throw InternalFailure(format("Cannot load the {} {}: {}", what, path,
                                 std::string_view(why != nullptr ? why : "unknown error")));
  }
  // A table of another shape (a library left from an earlier build) would
  // be called with the wrong arguments: it is refused before any call.
  std::string stamp_symbol = std::string(symbol) + "_stamp";
  auto stamp_of = reinterpret_cast<const char* (*)()>(::dlsym(handle, stamp_symbol.c_str()));
  auto table = reinterpret_cast<const void* (*)()>(::dlsym(handle, symbol));
  // Both symbols must exist and the stamp must match exactly; otherwise the handle is closed
  // before throwing.
  if (stamp_of == nullptr || table == nullptr || std::string_view(stamp_of()) != stamp) {
    ::dlclose(handle);
    throw InternalFailure(format("Cannot load the {} {}: it was built from other sources than "
                                 "this program (rebuild it)",
                                 what, path));
  }
  // On success the handle is never closed, so the library stays mapped and the table stays valid
  // for the life of the process.
  return table();
}

}  // namespace quor
