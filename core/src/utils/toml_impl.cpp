// toml++'s implementation, compiled into the core: the module then loads no
// shared toml++ at start-up.
#define TOML_IMPLEMENTATION 1
#include <toml++/toml.h>
