// The processor's features (history/cpu_features.hpp): from glibc's record
// of them where it has one, else asked of the processor once, on first use
// (not __builtin_cpu_supports: that links libgcc's start-up probe, a dozen
// CPUID instructions in every process).
#include "history/cpu_features.hpp"

#if defined(__x86_64__)
#if __has_include(<features.h>)
#include <features.h>
#endif
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 33)
#include <sys/platform/x86.h>
#define QUOR_GLIBC_CPU_FEATURES 1
#else
#include <cpuid.h>
#endif
#endif

namespace quor::history {

#if defined(QUOR_GLIBC_CPU_FEATURES)

bool cpu_has_sha_ni() {
  return CPU_FEATURE_ACTIVE(SHA) && CPU_FEATURE_ACTIVE(SSSE3) && CPU_FEATURE_ACTIVE(SSE4_1);
}

bool cpu_has_ssse3() { return CPU_FEATURE_ACTIVE(SSSE3); }

#elif defined(__x86_64__)

namespace {

// Leaf 1's ECX; leaf 7's EBX.
struct Leaves {
  unsigned ecx1 = 0;
  unsigned ebx7 = 0;
};

const Leaves& leaves() {
  static const Leaves asked = [] {
    Leaves out;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) != 0) out.ecx1 = c;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) != 0) out.ebx7 = b;
    return out;
  }();
  return asked;
}

}  // namespace

bool cpu_has_sha_ni() {
  const Leaves& l = leaves();
  return (l.ebx7 & bit_SHA) != 0 && (l.ecx1 & bit_SSSE3) != 0 && (l.ecx1 & bit_SSE4_1) != 0;
}

bool cpu_has_ssse3() { return (leaves().ecx1 & bit_SSSE3) != 0; }

#else

bool cpu_has_sha_ni() { return false; }
bool cpu_has_ssse3() { return false; }

#endif

}  // namespace quor::history
