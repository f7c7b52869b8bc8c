#include "libs/sodium_calls.hpp"

#ifdef QUOR_SHIM_LIBRARY
#include "shim_stamps.hpp"
#endif

namespace quor {
namespace {

const SodiumCalls kCalls{sodium_init,        crypto_hash_sha256,      sodium_bin2base64,
                         sodium_base642bin,  randombytes_buf,         crypto_sign_seed_keypair,
                         crypto_sign_detached, sodium_memzero,    crypto_sign_verify_detached,
                         crypto_pwhash,      crypto_secretbox_easy,   crypto_secretbox_open_easy};

}  // namespace

// Linked into the program directly: the table is this file's.
#ifndef QUOR_SHIM_LIBRARY
const SodiumCalls& sodium_calls() { return kCalls; }
#endif

}  // namespace quor

const quor::SodiumCalls* quor_sodium_calls() { return &quor::kCalls; }

#ifdef QUOR_SHIM_LIBRARY
// What the loader checks before taking the table (shim_library.hpp).
extern "C" const char* quor_sodium_calls_stamp() { return quor::kSodiumCallsStamp; }
#endif
