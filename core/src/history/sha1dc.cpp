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

#include "history/sha1dc_names.hpp"

#include "sha1.c"       // NOLINT: found through the sha1dc folder (cmake/libgit2.cmake)
#include "ubc_check.c"  // NOLINT
