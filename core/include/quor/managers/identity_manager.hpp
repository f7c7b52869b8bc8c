// Named Ed25519 signing identities kept as small text files in the ledger's
// identity directory: "id_<name>" holds the Base64 text of the 32-byte secret
// key (the seed), "id_<name>.pub" that of the public key. The key file is the
// identity; the public file is derived from it, written after it and deleted
// with it, and read only to complete an interrupted creation.
//
// The manager holds only its storage and caches nothing: every call reads the
// files anew. Identity names become file names, so every operation taking a
// name refuses an unsafe one, or one ending in ".pub" ("Invalid identity
// name '{}'"), before touching any file. On a FileSystemStorage the identity directory is made owner-only
// (0700) and key files are written owner-only (0600). Thread-safe as far as
// its storage is.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "quor/storage/storage.hpp"
#include "quor/utils/crypto.hpp"
#include "quor/utils/error.hpp"

namespace quor {

class IdentityManager {
 public:
  using Path = Storage::Path;

  explicit IdentityManager(std::shared_ptr<Storage> storage) : storage_(std::move(storage)) {}

  // Paths of an identity's files; they compute only and check nothing.
  Path get_key_path(std::string_view name) const;
  Path get_pub_path(std::string_view name) const;

  // True when the key file exists (the public file is not consulted).
  Result<bool> identity_exists(std::string_view name) const;

  // Creates a fresh random key pair and returns its secret key. Fails with
  // "Identity '{}' already exists" unless `overwrite`; but a valid key file
  // whose public file is missing or does not match (an interrupted
  // creation) is completed instead: its public file is written from it and
  // its secret key returned.
  Result<Ed25519Seed> create_identity(std::string_view name, bool overwrite) const;

  // Every identity of the directory, name to secret key. One unreadable or
  // malformed key file fails the whole listing.
  Result<std::unordered_map<std::string, Ed25519Seed>> list_identities() const;

  // The secret key of `name`, or nothing; fails as list_identities does.
  Result<std::optional<Ed25519Seed>> get_identity(std::string_view name) const;

  // Deletes the key file and, when present, the public file. Fails with
  // "Identity '{}' does not exist" when the key file is absent.
  Status delete_identity(std::string_view name) const;

 private:
  Status prepare_directory() const;
  Status write_key_file(const Path& path, std::string_view text, bool secret) const;
  Status write_public_key(std::string_view name, const Ed25519Seed& seed) const;
  std::optional<Ed25519Seed> unfinished_identity(const Path& key_path, const Path& pub_path) const;

  std::shared_ptr<Storage> storage_;
};

}  // namespace quor
