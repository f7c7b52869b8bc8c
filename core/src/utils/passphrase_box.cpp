/*
 * Seals a secret under a passphrase and opens it again. Sealing derives a key with libsodium's
 * Argon2id from the passphrase and a random salt, then encrypts with secretbox under a random
 * nonce. The output is one text line holding the magic, the algorithm, the two costs and the
 * base64 of salt, nonce and MAC plus ciphertext. Opening parses that line, checks its fields and
 * cost bounds, derives the key again from the recorded salt and costs, and decrypts only if the
 * MAC verifies. Both paths wipe the derived key after use.
 */
#include "quor/utils/passphrase_box.hpp"

#include <array>
#include <charconv>
#include <optional>
#include <span>
#include <vector>

#include "libs/sodium_calls.hpp"
#include "quor/utils/crypto.hpp"
#include "quor/utils/strings.hpp"

namespace quor {
namespace {

constexpr std::string_view kMagic = "quor-sealed-1";
constexpr std::string_view kAlgorithm = "argon2id13";
// Opening refuses memory costs above 1 GiB and texts longer than 64 KiB, so a line cannot make the
// derivation reserve more than that.
constexpr unsigned long long kMaxMemory = 1ULL << 30;
constexpr size_t kMaxLine = 1 << 16;

// Sealing always uses these interactive limits. Opening uses the costs recorded in the line.
struct Costs {
  unsigned long long ops = crypto_pwhash_OPSLIMIT_INTERACTIVE;
  size_t memory = crypto_pwhash_MEMLIMIT_INTERACTIVE;
};

// The box key of `passphrase` and `salt`, or nothing when the derivation
// could not get its memory.
std::optional<std::array<unsigned char, crypto_secretbox_KEYBYTES>> derive(
    std::string_view passphrase, const unsigned char* salt, const Costs& costs) {
  std::array<unsigned char, crypto_secretbox_KEYBYTES> key;
  if (sodium_calls().pwhash(key.data(), key.size(), passphrase.data(), passphrase.size(), salt,
                            costs.ops, costs.memory, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return std::nullopt;
  }
  return key;
}

Error not_sealed(std::string_view why) {
  return Error(ErrorCode::invalid_input, format("not a sealed secret: {}", why));
}

template <class T>
std::optional<T> number_of(std::string_view text) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Splits on single spaces, so doubled spaces give empty fields, and the `<=` adds an empty field
// after a trailing space. "a  b" gives "a", "", "b", which then fails the five-field check.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (at <= line.size()) {
    size_t space = line.find(' ', at);
    if (space == std::string_view::npos) space = line.size();
    out.push_back(line.substr(at, space - at));
    at = space + 1;
  }
  return out;
}

// Each field must be entirely a decimal number. Ops must lie between libsodium's minimum and
// SENSITIVE limits; memory must lie between libsodium's minimum and kMaxMemory.
Result<Costs> costs_of(std::string_view ops_text, std::string_view memory_text) {
  auto ops = number_of<unsigned long long>(ops_text);
  auto memory = number_of<size_t>(memory_text);
  if (!ops || !memory || *ops < crypto_pwhash_OPSLIMIT_MIN ||
      *ops > crypto_pwhash_OPSLIMIT_SENSITIVE || *memory < crypto_pwhash_MEMLIMIT_MIN ||
      *memory > kMaxMemory) {
    return fail(not_sealed("its costs are not numbers in the range this reader allows"));
  }
  return Costs{*ops, *memory};
}

}  // namespace

Result<std::string> seal_with_passphrase(std::string_view secret, std::string_view passphrase) {
  // Drawing the salt first readies libsodium for the calls below.
  std::vector<unsigned char> sealed(crypto_pwhash_SALTBYTES + crypto_secretbox_NONCEBYTES +
                                    crypto_secretbox_MACBYTES + secret.size());
  // The salt and nonce sit side by side at the front of the buffer, so one random draw fills both.
  // The buffer layout is salt | nonce | MAC+ciphertext.
  fill_random(std::span(sealed.data(), crypto_pwhash_SALTBYTES + crypto_secretbox_NONCEBYTES));
  Costs costs;
  auto key = derive(passphrase, sealed.data(), costs);
  if (!key) return fail(ErrorCode::io, "Not enough memory to derive a key from the passphrase");
  unsigned char* nonce = sealed.data() + crypto_pwhash_SALTBYTES;
  // The output goes right after the nonce, into the space sized for the MAC plus the secret.
  sodium_calls().secretbox(nonce + crypto_secretbox_NONCEBYTES, as_bytes(secret).data(),
                           secret.size(), nonce, key->data());
  sodium_calls().memzero(key->data(), key->size());
  return format("{} {} {} {} {}", kMagic, kAlgorithm, costs.ops, costs.memory,
                base64_encode(sealed));
}

Result<std::string> open_with_passphrase(std::string_view text, std::string_view passphrase) {
  constexpr std::string_view kSpace = " \t\n\r";
  size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return fail(not_sealed("the text is empty"));
  // Surrounding spaces, tabs and newlines are trimmed before the length cap, so a trailing newline
  // from a file is accepted.
  text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
  if (text.size() > kMaxLine) return fail(not_sealed("the text is too long"));
  auto fields = fields_of(text);
  if (fields.size() != 5 || fields[0] != kMagic) {
    return fail(not_sealed(format("it does not start with \"{}\" and hold five fields", kMagic)));
  }
  if (fields[1] != kAlgorithm) return fail(not_sealed("an unknown derivation"));
  Costs costs = QUOR_TRY(costs_of(fields[2], fields[3]));
  auto bytes = base64_decode(fields[4]);
  constexpr size_t kFixed =
      crypto_pwhash_SALTBYTES + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
  // Anything shorter cannot hold a salt, a nonce and a MAC. An empty secret seals to exactly
  // kFixed bytes.
  if (!bytes || bytes->size() < kFixed) return fail(not_sealed("its sealed bytes do not read"));
  const auto* raw = reinterpret_cast<const unsigned char*>(bytes->data());
  auto key = derive(passphrase, raw, costs);
  if (!key) return fail(ErrorCode::io, "Not enough memory to derive a key from the passphrase");
  const unsigned char* nonce = raw + crypto_pwhash_SALTBYTES;
  std::string secret(bytes->size() - kFixed, '\0');
  int opened = sodium_calls().secretbox_open(
      reinterpret_cast<unsigned char*>(secret.data()), nonce + crypto_secretbox_NONCEBYTES,
      bytes->size() - crypto_pwhash_SALTBYTES - crypto_secretbox_NONCEBYTES, nonce, key->data());
  sodium_calls().memzero(key->data(), key->size());
  // A wrong passphrase and altered bytes both fail the MAC check, so they cannot be told apart.
  if (opened != 0) return fail(ErrorCode::refused, "wrong passphrase, or the text was changed");
  return secret;
}

}  // namespace quor
