// A secret sealed with a passphrase, as one line of text that may be copied
// between machines: the key is derived with Argon2id (libsodium's
// crypto_pwhash) from the passphrase and a random salt, and the secret is
// sealed with XSalsa20-Poly1305 (crypto_secretbox), which also detects any
// change of the text.
//
// The line: "quor-sealed-1 argon2id13 <opslimit> <memlimit> <Base64 of salt,
// nonce and sealed bytes>". The derivation's costs travel in the line so that
// they can be raised later; opening refuses costs outside libsodium's range
// or above a gigabyte of memory, which a hostile line could otherwise ask
// for. Safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "quor/utils/error.hpp"

namespace quor {

// The sealed line of `secret` (no newline). Fails only when the derivation
// cannot get its memory.
Result<std::string> seal_with_passphrase(std::string_view secret, std::string_view passphrase);

// The secret of a sealed line (white space around it allowed). Fails
// (invalid_input) with "not a sealed secret: {why}" for a text that is not
// such a line, and (refused) with "wrong passphrase, or the text was changed".
Result<std::string> open_with_passphrase(std::string_view text, std::string_view passphrase);

}  // namespace quor
