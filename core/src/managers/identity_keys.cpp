// An identity on several machines: its public key files, a further key for
// this machine, and a secret key carried to another machine sealed with a
// passphrase.
#include <algorithm>

#include "managers/identity_files.hpp"
#include "quor/managers/identity_manager.hpp"
#include "quor/utils/passphrase_box.hpp"

namespace quor {
namespace {

// A label is printed and typed: letters, digits, '.', '_' and '-' only, so
// it can hold no "+" and no path.
Status check_label(std::string_view label) {
  // Example: "laptop-2" passes, while "", ".x", "-x", "a+b" and any label over 64 characters fail.
  bool plain = !label.empty() && label.size() <= 64 &&
               std::all_of(label.begin(), label.end(), [](char c) {
                 // Explicit ASCII ranges make the test independent of locale, unlike isalnum.
                 return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
               }) &&
               label.front() != '.' && label.front() != '-';
  if (plain) return {};
  return fail(ErrorCode::invalid_input,
              format("Invalid key label '{}': letters, digits, '.', '_' and '-' (not first)",
                     label));
}

Result<Ed25519PublicKey> public_key_in(std::string_view text) {
  // Surrounding whitespace, such as a file's trailing newline, is trimmed first. Exactly 32
  // decoded bytes are accepted, which is 44 Base64 characters with one '=' of padding.
  auto bytes = base64_decode(trim_white_space(text));
  if (!bytes || bytes->size() != 32) {
    return fail(ErrorCode::invalid_input, "does not hold a public key (44 characters of Base64)");
  }
  Ed25519PublicKey key;
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

// What an exported line seals: the 32-byte secret key, then the name.
constexpr size_t kSeedSize = 32;

}  // namespace

Result<std::vector<PublicKeyFile>> IdentityManager::public_keys(std::string_view name) const {
  QUOR_TRY_STATUS(check_identity_name(name));
  std::vector<PublicKeyFile> out;
  Path dir = storage_->identity_dir();
  auto paths = QUOR_TRY(with_context(storage_->list_files(dir, "id_*"),
                                     "Failed to list identity files"));
  // The identity's own file gets the empty label. Since labels are never empty, it sorts before
  // every further key.
  std::string own = "id_" + std::string(name) + ".pub";
  std::string further = "id_" + std::string(name) + "+";
  for (const auto& path : paths) {
    std::string file_name = path.filename().native();
    std::string label;
    if (file_name == own) {
      label = "";
    } else if (file_name.starts_with(further) && file_name.ends_with(".pub")) {
      // Example: "id_alice+laptop.pub" has 19 characters and the prefix "id_alice+" has 9, so the
      // label is substr(9, 19 - 9 - 4), which is "laptop".
      label = file_name.substr(further.size(), file_name.size() - further.size() - 4);
      if (!check_label(label)) continue;  // not a file this layout writes
    } else {
      continue;
    }
    // One unreadable or malformed key file fails the whole listing, with its file name in the
    // context.
    auto text = QUOR_TRY(with_context(storage_->read_string(path),
                                      format("Failed to read public key file {}", file_name)));
    auto key = QUOR_TRY(with_context(public_key_in(text), format("{}", file_name)));
    out.push_back({std::move(label), key});
  }
  // Sorting by label makes the order independent of the order the directory listing returns.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.label < b.label; });
  return out;
}

Result<Ed25519Seed> IdentityManager::add_key(std::string_view name, std::string_view label) const {
  QUOR_TRY_STATUS(check_new_identity_name(name));
  QUOR_TRY_STATUS(check_label(label));
  Path key_path = get_key_path(name);
  Path pub_path = storage_->identity_dir() / format("id_{}+{}.pub", name, label);
  // The lock is held from the existence checks through both writes, so no other writer can create
  // either file in between.
  auto lock = QUOR_TRY(with_context(storage_->lock_for_update(),
                                    format("Failed to add a key to identity '{}'", name)));
  // A further key is only for a machine that holds no private key of this name yet.
  if (storage_->exists(key_path)) {
    return fail(ErrorCode::conflict, format("Identity '{}' already exists", name));
  }
  if (storage_->exists(pub_path)) {
    return fail(ErrorCode::conflict,
                format("Identity '{}' already has a key labelled '{}'", name, label));
  }
  QUOR_TRY_STATUS(prepare_directory());
  Ed25519Seed seed;
  fill_random(seed);
  QUOR_TRY_STATUS(with_context(write_key_file(key_path, base64_encode(seed), true),
                               format("Failed to write private key for identity '{}'", name)));
  QUOR_TRY_STATUS(with_context(
      write_key_file(pub_path, base64_encode(ed25519_public_key(seed)), false),
      format("Failed to write public key for identity '{}'", name)));
  // The new seed goes back to the caller; its public half is already written as the labelled file.
  return seed;
}

Result<std::string> IdentityManager::export_identity(std::string_view name,
                                                     std::string_view passphrase) const {
  auto seed = QUOR_TRY(get_identity(name));
  if (!seed) return fail(ErrorCode::not_found, format("Identity '{}' does not exist", name));
  // The plaintext is the 32 seed bytes followed by the name, with no separator: import takes
  // everything after byte 32 as the name.
  std::string secret(as_chars(*seed));
  secret += name;
  auto sealed = seal_with_passphrase(secret, passphrase);
  // Only the local plaintext copy is zeroed; the sealed text is what goes back.
  std::fill(secret.begin(), secret.end(), '\0');
  return sealed;
}

Result<std::string> IdentityManager::import_identity(std::string_view text,
                                                     std::string_view passphrase,
                                                     bool overwrite) const {
  // A wrong passphrase or damaged text fails here, before anything is read or written.
  std::string secret = QUOR_TRY(open_with_passphrase(text, passphrase));
  // 32 bytes or fewer would leave an empty name, so exactly 32 is refused too.
  if (secret.size() <= kSeedSize) {
    return fail(ErrorCode::invalid_input, "not a sealed secret: it holds no identity");
  }
  std::string name = secret.substr(kSeedSize);
  // The name comes from the sealed text, so it is checked like a typed name before it is turned
  // into a path.
  QUOR_TRY_STATUS(check_identity_name(name));
  Ed25519Seed seed;
  std::copy(secret.begin(), secret.begin() + kSeedSize, seed.begin());
  std::fill(secret.begin(), secret.end(), '\0');
  Ed25519PublicKey public_key = ed25519_public_key(seed);

  auto lock = QUOR_TRY(with_context(storage_->lock_for_update(),
                                    format("Failed to import identity '{}'", name)));
  auto held = QUOR_TRY(read_seed(get_key_path(name)));
  // The same key already held is simply rewritten. A different key replaces it only when
  // `overwrite` is set.
  if (held && *held != seed && !overwrite) {
    return fail(ErrorCode::conflict,
                format("This machine holds another key of identity '{}'", name));
  }
  // This runs under the lock taken above; public_keys itself takes no lock.
  auto published = QUOR_TRY(public_keys(name));
  bool known = std::any_of(published.begin(), published.end(),
                           [&](const auto& file) { return file.key == public_key; });
  // When the ledger publishes keys for the name, the imported key must be one of them. When it
  // publishes none, the key is taken and its public file is written below.
  if (!published.empty() && !known) {
    return fail(ErrorCode::conflict,
                format("The imported key of '{}' is none of the keys this ledger publishes for "
                       "it", name));
  }
  QUOR_TRY_STATUS(prepare_directory());
  QUOR_TRY_STATUS(with_context(write_key_file(get_key_path(name), base64_encode(seed), true),
                               format("Failed to write private key for identity '{}'", name)));
  if (published.empty()) QUOR_TRY_STATUS(write_public_key(name, seed));
  return name;
}

}  // namespace quor
