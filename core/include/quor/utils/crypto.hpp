// The cryptographic primitives of the core, over libsodium: SHA-256, Base64
// (RFC 4648 standard alphabet, padded), lowercase hex, random bytes from the
// operating system, and Ed25519 signing from a 32-byte seed.
//
// Byte strings travel as std::string or spans of unsigned char. Every
// function initialises libsodium on first use and is safe from any thread.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "quor/utils/error.hpp"

namespace quor {

using Sha256Digest = std::array<unsigned char, 32>;
// An Ed25519 secret key in its 32-byte seed form.
using Ed25519Seed = std::array<unsigned char, 32>;
using Ed25519PublicKey = std::array<unsigned char, 32>;
using Ed25519Signature = std::array<unsigned char, 64>;

Sha256Digest sha256(std::string_view data);
Sha256Digest sha256(std::span<const unsigned char> data);

// SHA-1, only where a format names things by it (a version 5 UUID): never
// for integrity or trust. Plain C++, without libsodium.
std::array<unsigned char, 20> sha1_digest(std::string_view data);

// Lowercase hexadecimal, two digits per byte.
std::string to_hex(std::span<const unsigned char> bytes);

// Standard alphabet with "=" padding, no line breaks.
std::string base64_encode(std::span<const unsigned char> bytes);
// Accepts only canonical padded text in the standard alphabet (no white
// space, zero trailing bits); fails with "Invalid base64 text".
Result<std::string> base64_decode(std::string_view text);

// Fills `out` from the operating system's random source.
void fill_random(std::span<unsigned char> out);

Ed25519PublicKey ed25519_public_key(const Ed25519Seed& seed);
Ed25519Signature ed25519_sign(const Ed25519Seed& seed, std::string_view message);
// The id a signature is stored under: "ed25519:" and the hex SHA-256 digest
// of the public key.
std::string ed25519_key_id(const Ed25519PublicKey& public_key);

// Views a byte array as text-like bytes and back.
inline std::span<const unsigned char> as_bytes(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}
inline std::string_view as_chars(std::span<const unsigned char> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace quor
