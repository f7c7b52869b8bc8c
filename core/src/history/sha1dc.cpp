// SHA-1 with collision detection (history/blob_hash.hpp's engine): the
// sha1dc sources libgit2 ships, kept beside our build of libgit2
// (scripts/build-libgit2) and compiled here under names of our own, so that
// a file's id is hashed as git and libgit2 hash it without loading libgit2
// for that alone. One unit holds both of its files.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

// Its Intel-like processor test would read input words at any alignment, as
// the processor allows and the language does not (the sanitizers' build
// stops at it); told it is not on one, it copies each block first.
#undef __amd64__
#undef __amd64
#undef __x86_64__
#undef __x86_64
#undef __i386__

#define SHA1DCInit quor_sha1dc_init
#define SHA1DCSetSafeHash quor_sha1dc_set_safe_hash
#define SHA1DCSetUseUBC quor_sha1dc_set_use_ubc
#define SHA1DCSetUseDetectColl quor_sha1dc_set_use_detect_coll
#define SHA1DCSetDetectReducedRoundCollision quor_sha1dc_set_detect_reduced_round_collision
#define SHA1DCSetCallback quor_sha1dc_set_callback
#define SHA1DCUpdate quor_sha1dc_update
#define SHA1DCFinal quor_sha1dc_final
#define sha1_compression_states quor_sha1dc_compression_states
#define sha1_dvs quor_sha1dc_dvs
#define ubc_check quor_sha1dc_ubc_check

#include "sha1.c"       // NOLINT: found through the sha1dc folder (cmake/libgit2.cmake)
#include "ubc_check.c"  // NOLINT
