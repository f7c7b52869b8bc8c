/*
 * Wraps libsodium for SHA-256, base64, random bytes and Ed25519, with every call going through
 * sodium(), which initialises the library once and throws if that failed. SHA-1 comes from
 * history::sha1 instead. Ed25519 works from a seed: the public-key and signing calls each rebuild
 * the key pair from the seed and wipe the expanded secret key before returning.
 */
#include "quor/utils/crypto.hpp"
#include "quor/utils/signature_check.hpp"

#include "history/sha1.hpp"
#include "libs/sodium_calls.hpp"

namespace quor {
namespace {

// libsodium's calls, initialised. sodium_init is idempotent and thread-safe;
// it fails only when the system offers no random source, which leaves
// nothing sound to do.
const SodiumCalls& sodium() {
  // The lambda runs once per process; a failed result is kept, so every later call throws again.
  static const bool ready = [] { return sodium_calls().init() >= 0; }();
  if (!ready) throw InternalFailure("libsodium could not be initialised");
  return sodium_calls();
}

}  // namespace

Sha256Digest sha256(std::span<const unsigned char> data) {
  Sha256Digest digest;
  sodium().sha256(digest.data(), data.data(), data.size());
  return digest;
}

Sha256Digest sha256(std::string_view data) { return sha256(as_bytes(data)); }

std::array<unsigned char, 20> sha1_digest(std::string_view data) { return history::sha1(data); }

std::string to_hex(std::span<const unsigned char> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xf];
  }
  return out;
}

std::string ed25519_key_id(const Ed25519PublicKey& public_key) {
  // The id is the "ed25519:" prefix followed by the lowercase hex of the key's SHA-256, 64 digits.
  return "ed25519:" + to_hex(sha256(public_key));
}

std::string base64_encode(std::span<const unsigned char> bytes) {
  constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;
  const SodiumCalls& calls = sodium();
  // The encoded length counts a terminating NUL, which is dropped after encoding; for example, 3
  // bytes give 4 characters plus the NUL.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), kVariant), '\0');
  calls.bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), kVariant);
  out.pop_back();  // the terminating NUL
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  const SodiumCalls& calls = sodium();
  // Every 4 characters decode to at most 3 bytes, and the +3 covers a final partial group. For
  // example, 8 characters get a 9-byte buffer, cut back to the length actually written.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  const char* end = nullptr;
  int rc = calls.base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                            text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL);
  // libsodium stops at the first character it cannot parse and sets end there; requiring end to
  // reach the text's end refuses trailing characters instead of ignoring them.
  if (rc != 0 || end != text.data() + text.size()) {
    return fail(ErrorCode::invalid_input, "Invalid base64 text");
  }
  out.resize(length);
  return out;
}

void fill_random(std::span<unsigned char> out) { sodium().random_bytes(out.data(), out.size()); }

Ed25519PublicKey ed25519_public_key(const Ed25519Seed& seed) {
  const SodiumCalls& calls = sodium();
  Ed25519PublicKey public_key;
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret;
  if (calls.seed_keypair(public_key.data(), secret.data(), seed.data()) != 0) {
    throw InternalFailure("Ed25519 key derivation failed");
  }
  // The expanded secret key is wiped once the public key is taken, so it does not stay on the
  // stack.
  calls.memzero(secret.data(), secret.size());
  return public_key;
}

Ed25519Signature ed25519_sign(const Ed25519Seed& seed, std::string_view message) {
  const SodiumCalls& calls = sodium();
  Ed25519PublicKey public_key;
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret;
  Ed25519Signature signature;
  bool ok = calls.seed_keypair(public_key.data(), secret.data(), seed.data()) == 0 &&
            calls.sign_detached(signature.data(), nullptr, as_bytes(message).data(),
                                message.size(), secret.data()) == 0;
  // Wiped on both success and failure, before any throw.
  calls.memzero(secret.data(), secret.size());
  if (!ok) throw InternalFailure("Ed25519 signing failed");
  return signature;
}

bool ed25519_verify(const Ed25519PublicKey& public_key, const Ed25519Signature& signature,
                    std::string_view message) {
  // A signature that does not verify gives false, not an exception.
  return sodium().verify_detached(signature.data(), as_bytes(message).data(), message.size(),
                                  public_key.data()) == 0;
}

}  // namespace quor
