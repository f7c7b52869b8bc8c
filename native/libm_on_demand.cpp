// The three functions of the C math library that code linked in here can
// reach (toml++'s column count of an inline array, the date library's
// reading of fractional seconds, the share bar's rounding), bound to libm
// the first time one is called (the link wraps each, --wrap): most commands
// call none, and loading libm with every start cost about 0.06 ms of a
// command's 1 ms. libm is part of the C library; it is always there.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

namespace {

void* math_function(const char* name) {
  static void* const library = ::dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
  void* found = library != nullptr ? ::dlsym(library, name) : nullptr;
  if (found == nullptr) {
    static constexpr char kWhy[] = "quor: cannot load the C math library (libm.so.6)\n";
    [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, kWhy, sizeof kWhy - 1);
    std::abort();
  }
  return found;
}

}  // namespace

extern "C" {

double __wrap_log10(double x) {
  static auto* const real = reinterpret_cast<double (*)(double)>(math_function("log10"));
  return real(x);
}

long double __wrap_powl(long double x, long double y) {
  static auto* const real =
      reinterpret_cast<long double (*)(long double, long double)>(math_function("powl"));
  return real(x, y);
}

double __wrap_nearbyint(double x) {
  static auto* const real = reinterpret_cast<double (*)(double)>(math_function("nearbyint"));
  return real(x);
}

}  // extern "C"
