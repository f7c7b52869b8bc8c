/*
 * Checks the crypto helpers against published test vectors: Ed25519 key derivation and signing,
 * SHA-256, and base64 in both directions. It also checks that any change to the key, message or
 * signature fails verification. Base64 decoding must accept only the one canonical spelling, and
 * fill_random must give different bytes on each call.
 */
#include "quor/utils/crypto.hpp"

#include "quor/utils/signature_check.hpp"

#include <gtest/gtest.h>

#include "support/memory_storage.hpp"

namespace quor {
namespace {

using testing::FailsWith;

// Reads two hex digits at a time with std::stoi, which throws on a non-hex digit. An odd last
// digit is read on its own.
std::string from_hex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

// Copies the decoded bytes into the seed from its start. Every caller here passes 64 hex digits.
Ed25519Seed seed_from_hex(std::string_view hex) {
  std::string bytes = from_hex(hex);
  Ed25519Seed seed;
  std::copy(bytes.begin(), bytes.end(), seed.begin());
  return seed;
}

// RFC 8032, section 7.1, tests 1 to 3.
TEST(Crypto, Ed25519MatchesRfc8032Vectors) {
  struct Case {
    const char* secret;
    const char* public_key;
    const char* message;
    const char* signature;
  };
  for (const auto& c : std::initializer_list<Case>{
           {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
            "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
            "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bac"
            "c61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
           {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
            "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
            "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e"
            "458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
           {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
            "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
            "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290"
            "ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
       }) {
    Ed25519Seed seed = seed_from_hex(c.secret);
    EXPECT_EQ(to_hex(ed25519_public_key(seed)), c.public_key);
    // The message is hex too: empty, one byte and two bytes. Ed25519 signing is deterministic, so
    // the signature is compared exactly.
    EXPECT_EQ(to_hex(ed25519_sign(seed, from_hex(c.message))), c.signature) << c.message;
  }
}

// A signature holds for its own key and message only: one bit changed in
// the signature, the message or the key fails it.
TEST(Crypto, Ed25519VerifyHoldsOnlyForItsKeyAndMessage) {
  Ed25519Seed seed = seed_from_hex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb");
  Ed25519PublicKey key = ed25519_public_key(seed);
  Ed25519Signature signature = ed25519_sign(seed, "the signed day");
  EXPECT_TRUE(ed25519_verify(key, signature, "the signed day"));
  EXPECT_FALSE(ed25519_verify(key, signature, "the signed dax"));
  Ed25519Signature flipped = signature;
  // Flips the lowest bit of one signature byte.
  flipped[10] ^= 1;
  EXPECT_FALSE(ed25519_verify(key, flipped, "the signed day"));
  Ed25519PublicKey other = ed25519_public_key(seed_from_hex(std::string(64, '1')));
  EXPECT_FALSE(ed25519_verify(other, signature, "the signed day"));
  Ed25519PublicKey zero{};  // no point of the curve that signs
  EXPECT_FALSE(ed25519_verify(zero, signature, "the signed day"));
}

// FIPS 180-2 / RFC 6234 test strings.
TEST(Crypto, Sha256MatchesStandardVectors) {
  EXPECT_EQ(to_hex(sha256("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(to_hex(sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // This input is 56 bytes, so the length padding spills into a second 64-byte block.
  EXPECT_EQ(to_hex(sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// RFC 4648, section 10.
TEST(Crypto, Base64MatchesRfc4648Vectors) {
  for (auto [plain, encoded] : std::initializer_list<std::pair<const char*, const char*>>{
           {"", ""},
           {"f", "Zg=="},
           {"fo", "Zm8="},
           {"foo", "Zm9v"},
           {"foob", "Zm9vYg=="},
           {"fooba", "Zm9vYmE="},
           {"foobar", "Zm9vYmFy"},
       }) {
    // Inputs of 1, 2 and 3 bytes past a full group end in two padding signs, one and none, so the
    // six inputs cover each padding case twice.
    EXPECT_EQ(base64_encode(as_bytes(plain)), encoded);
    auto decoded = base64_decode(encoded);
    ASSERT_TRUE(decoded.has_value()) << encoded;
    EXPECT_EQ(*decoded, plain);
  }
}

TEST(Crypto, Base64RefusesNonCanonicalText) {
  // Refused, in order: missing padding (twice), nonzero leftover bits, a trailing newline, a
  // leading space, a character outside the standard alphabet, padding after whole groups, and too
  // much padding.
  for (const char* text : {"Zg", "Zg=", "Zh==", "Zm9v\n", " Zm9v", "Zm-v", "Zm9vYmFy=", "Z==="}) {
    EXPECT_THAT(base64_decode(text), FailsWith("Invalid base64 text")) << text;
  }
}

TEST(Crypto, RandomBytesDiffer) {
  Ed25519Seed a{}, b{};
  fill_random(a);
  fill_random(b);
  // Two equal draws would be a near-impossible coincidence, so equality points to a source that
  // does not fill.
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace quor
