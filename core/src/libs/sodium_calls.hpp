// The libsodium functions the core calls, as one table: linked in
// (sodium_calls.cpp built into the program) or loaded on first use from the
// library beside the module (quor_sodium.so, through libs_loader.cpp). The
// entries are libsodium's own functions, with their types.
#pragma once

#include <sodium.h>

namespace quor {

struct SodiumCalls {
  decltype(&::sodium_init) init;
  decltype(&::crypto_hash_sha256) sha256;
  decltype(&::sodium_bin2base64) bin2base64;
  decltype(&::sodium_base642bin) base642bin;
  decltype(&::randombytes_buf) random_bytes;
  decltype(&::crypto_sign_seed_keypair) seed_keypair;
  decltype(&::crypto_sign_detached) sign_detached;
  decltype(&::sodium_memzero) memzero;
  decltype(&::crypto_sign_verify_detached) verify_detached;
  decltype(&::crypto_pwhash) pwhash;
  decltype(&::crypto_secretbox_easy) secretbox;
  decltype(&::crypto_secretbox_open_easy) secretbox_open;
};

const SodiumCalls& sodium_calls();

}  // namespace quor

// The table's name in the loadable library.
extern "C" const quor::SodiumCalls* quor_sodium_calls();
