// Checking an Ed25519 signature: the receiver's half of crypto.hpp's signing,
// over the same libsodium calls. Safe from any thread.
#pragma once

#include <string_view>

#include "quor/utils/crypto.hpp"

namespace quor {

// True when `signature` is the signature of `message` by `public_key`'s
// secret key; false for any other signature, and for a key that is no valid
// curve point.
bool ed25519_verify(const Ed25519PublicKey& public_key, const Ed25519Signature& signature,
                    std::string_view message);

}  // namespace quor
