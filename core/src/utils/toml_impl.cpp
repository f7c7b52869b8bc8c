// toml++'s implementation, compiled into the core: the module then loads no
// shared toml++ at start-up.
//
// Its parser asserts (and, optimised by clang, assumes) things of the text it
// reads that hostile text can break: "[[[x]]" reaches a key with a '[' that
// the parser then reports itself as an error. The checks are dropped, so such
// text gives that error, never an abort or undefined behaviour.
#define TOML_IMPLEMENTATION 1
#include <toml++/impl/preprocessor.h>
#undef TOML_ASSERT_ASSUME
#define TOML_ASSERT_ASSUME(expr) static_assert(true)
#include <toml++/toml.h>
