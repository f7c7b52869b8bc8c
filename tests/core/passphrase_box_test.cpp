/*
 * Tests sealing a secret under a passphrase and opening it again. The first test round-trips a
 * secret that holds a NUL byte and checks that a wrong passphrase fails and that each seal comes
 * out different. The second test feeds opening a sealed line whose last byte was changed, plus a
 * set of malformed lines, and matches each error message as a substring.
 */
#include "quor/utils/passphrase_box.hpp"

#include <gtest/gtest.h>

#include "quor/utils/crypto.hpp"
#include "support/memory_storage.hpp"

namespace quor {
namespace {

using testing::FailsContaining;
using testing::FailsWith;

TEST(PassphraseBox, OpensWithItsPassphraseOnly) {
  // The length is passed explicitly because the literal starts with a NUL byte, which would
  // otherwise end the string at once.
  std::string secret("\0\x01seed and name", 15);
  auto sealed = seal_with_passphrase(secret, "correct horse");
  ASSERT_TRUE(sealed.has_value());
  EXPECT_EQ(sealed->find(secret), std::string::npos);
  EXPECT_TRUE(sealed->starts_with("quor-sealed-1 argon2id13 "));
  // Opening accepts a trailing newline after the sealed line, as when it is read back from a file.
  EXPECT_EQ(open_with_passphrase(*sealed + "\n", "correct horse").value(), secret);
  EXPECT_THAT(open_with_passphrase(*sealed, "correct horsE"),
              FailsWith("wrong passphrase, or the text was changed"));
  // Two seals of one secret share nothing: salt and nonce are fresh.
  EXPECT_NE(seal_with_passphrase(secret, "correct horse").value(), *sealed);
}

TEST(PassphraseBox, RefusesChangedAndHostileLines) {
  std::string sealed = seal_with_passphrase("secret", "pass phrase").value();
  // The header is everything up to the last space and the body is base64. Flipping the low bit of
  // the body's last byte and re-encoding keeps the header valid, so the failure comes from the
  // sealed bytes alone. It gives the same message as a wrong passphrase.
  size_t last = sealed.rfind(' ');
  std::string head = sealed.substr(0, last + 1);
  std::string body = base64_decode(sealed.substr(last + 1)).value();
  std::string flipped = body;
  flipped.back() ^= 1;
  EXPECT_THAT(open_with_passphrase(head + base64_encode(as_bytes(flipped)), "pass phrase"),
              FailsWith("wrong passphrase, or the text was changed"));
  struct Case {
    std::string text;
    const char* message;
  };
  for (const auto& c : std::initializer_list<Case>{
           {"", "not a sealed secret: the text is empty"},
           {"quor-sealed-2 argon2id13 2 67108864 AAAA", "does not start with"},
           {"quor-sealed-1 scrypt 2 67108864 AAAA", "an unknown derivation"},
           {"quor-sealed-1 argon2id13 0 67108864 AAAA", "costs are not numbers in the range"},
           {"quor-sealed-1 argon2id13 2 1099511627776 AAAA", "costs are not numbers"},
           {"quor-sealed-1 argon2id13 2 -1 AAAA", "costs are not numbers"},
           {"quor-sealed-1 argon2id13 2 67108864 AAAA", "its sealed bytes do not read"},
           {"quor-sealed-1 argon2id13 2 67108864 !!", "its sealed bytes do not read"},
           {"quor-sealed-1  argon2id13 2 67108864 AAAA", "does not start with"},
           {std::string(70000, 'A'), "the text is too long"},
       }) {
    EXPECT_THAT(open_with_passphrase(c.text, "pass phrase"), FailsContaining(c.message))
        << c.text.substr(0, 50);
  }
}

}  // namespace
}  // namespace quor
