#include "python/registry.hpp"
#include "quor/utils/version.hpp"

namespace quor::py {

void register_module_functions(ModuleBuilder& top) {
  top.add("hello_world",
          make_function(top.module(),
                        "hello_world()\n--\n\nReturn a greeting: the module is loaded and "
                        "calls reach it.",
                        [](pyb::handle, const Args&) -> pyb::object {
                          return pyb::str("Hello from quor_core!");
                        }));
  top.add("version", make_function(top.module(),
                                   "version()\n--\n\nThe version text: package version, source "
                                   "branch, commit and build time.",
                                   [](pyb::handle, const Args&) -> pyb::object {
                                     return pyb::str(version_text());
                                   }));
}

}  // namespace quor::py
