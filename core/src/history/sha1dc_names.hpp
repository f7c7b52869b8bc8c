// The names sha1dc's calls and tables take in the core (sha1dc.cpp compiles
// them, blob_hash.cpp calls them): our own, so that the copy inside libgit2,
// linked into the same program in some builds, is never confused with ours.
// Included before sha1dc's own files. Internal to core/src/history.
#pragma once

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
