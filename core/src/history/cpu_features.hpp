// What the processor offers the history's hashing: SHA-1's instructions for
// our own SHA-1 (sha1.cpp), SSSE3 for the Adler-32 of a stored object
// (stored_object.cpp). Read from what the C library's loader found at
// start-up where it keeps that (glibc 2.33 on): on a virtual machine each
// CPUID instruction traps to the hypervisor (some 3.6 us here), and a quor
// process asked half a dozen of them. Internal to core/src/history.
#pragma once

namespace quor::history {

// SHA, SSSE3 and SSE4.1, as sha1.cpp's compression function uses them.
bool cpu_has_sha_ni();
bool cpu_has_ssse3();

}  // namespace quor::history
