#include "quor/utils/crypto.hpp"

#include <sodium.h>

namespace quor {
namespace {

// sodium_init is idempotent and thread-safe; it fails only when the system
// offers no random source, which leaves nothing sound to do.
void ensure_sodium() {
  static const bool ready = [] { return sodium_init() >= 0; }();
  if (!ready) throw InternalFailure("libsodium could not be initialised");
}

}  // namespace

Sha256Digest sha256(std::span<const unsigned char> data) {
  ensure_sodium();
  Sha256Digest digest;
  crypto_hash_sha256(digest.data(), data.data(), data.size());
  return digest;
}

Sha256Digest sha256(std::string_view data) { return sha256(as_bytes(data)); }

std::string to_hex(std::span<const unsigned char> bytes) {
  std::string out(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes.data(), bytes.size());
  out.pop_back();
  return out;
}

std::string ed25519_key_id(const Ed25519PublicKey& public_key) {
  return "ed25519:" + to_hex(sha256(public_key));
}

std::string base64_encode(std::span<const unsigned char> bytes) {
  ensure_sodium();
  constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), kVariant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), kVariant);
  out.pop_back();  // the terminating NUL
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  ensure_sodium();
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  const char* end = nullptr;
  int rc = sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(),
                             text.data(), text.size(), nullptr, &length, &end,
                             sodium_base64_VARIANT_ORIGINAL);
  if (rc != 0 || end != text.data() + text.size()) {
    return fail(ErrorCode::invalid_input, "Invalid base64 text");
  }
  out.resize(length);
  return out;
}

void fill_random(std::span<unsigned char> out) {
  ensure_sodium();
  randombytes_buf(out.data(), out.size());
}

Ed25519PublicKey ed25519_public_key(const Ed25519Seed& seed) {
  ensure_sodium();
  Ed25519PublicKey public_key;
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret;
  if (crypto_sign_seed_keypair(public_key.data(), secret.data(), seed.data()) != 0) {
    throw InternalFailure("Ed25519 key derivation failed");
  }
  sodium_memzero(secret.data(), secret.size());
  return public_key;
}

Ed25519Signature ed25519_sign(const Ed25519Seed& seed, std::string_view message) {
  ensure_sodium();
  Ed25519PublicKey public_key;
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret;
  Ed25519Signature signature;
  bool ok = crypto_sign_seed_keypair(public_key.data(), secret.data(), seed.data()) == 0 &&
            crypto_sign_detached(signature.data(), nullptr, as_bytes(message).data(),
                                 message.size(), secret.data()) == 0;
  sodium_memzero(secret.data(), secret.size());
  if (!ok) throw InternalFailure("Ed25519 signing failed");
  return signature;
}

}  // namespace quor
