// Named Ed25519 signing identities kept as small text files in the ledger's
// identity directory: "id_<name>" holds the Base64 text of the 32-byte secret
// key (the seed), "id_<name>.pub" that of the public key. The key file is the
// identity; the public file is derived from it, written after it and deleted
// with it, and read only to complete an interrupted creation.
//
// One identity may sign from several machines. Its public keys are all the
// keys it signs with: "id_<name>.pub" and one "id_<name>+<label>.pub" per
// further key (add_key), so that each machine keeps a secret key of its own
// and a sync brings every machine's public key. Names holding "+" are not
// created. A secret key moves between machines only sealed with a
// passphrase (export_identity, import_identity).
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
#include <vector>

#include "quor/storage/storage.hpp"
#include "quor/utils/crypto.hpp"
#include "quor/utils/error.hpp"

namespace quor {

// One public key file of an identity: label "" for "id_<name>.pub".
struct PublicKeyFile {
  std::string label;
  Ed25519PublicKey key;
};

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

  // Deletes the key file and its public file (the one holding its key, or
  // else "id_<name>.pub"); other machines' keys of the identity stay. Fails
  // with "Identity '{}' does not exist" when the key file is absent.
  Status delete_identity(std::string_view name) const;

  // Every public key file of `name`, by label; a file that does not read as
  // a key fails the listing, naming it.
  Result<std::vector<PublicKeyFile>> public_keys(std::string_view name) const;

  // A key of this machine for an identity another machine signs as: a fresh
  // pair whose secret key becomes "id_<name>" and whose public key is
  // published as "id_<name>+<label>.pub" beside the others. Fails with
  // "Identity '{}' already exists" when this machine holds its secret key, and
  // "Identity '{}' already has a key labelled '{}'" (conflict).
  Result<Ed25519Seed> add_key(std::string_view name, std::string_view label) const;

  // The identity's secret key and name sealed with `passphrase`, as one line
  // (passphrase_box.hpp). Fails when the identity does not exist.
  Result<std::string> export_identity(std::string_view name, std::string_view passphrase) const;

  // Reads an exported line and keeps its secret key as "id_<name>"; returns
  // the name. Refused (conflict) when this machine holds another key of that
  // name (unless `overwrite`), or when the ledger publishes keys of the name
  // and the imported one is none of them; "id_<name>.pub" is written when
  // none is published. Fails as open_with_passphrase does.
  Result<std::string> import_identity(std::string_view text, std::string_view passphrase,
                                      bool overwrite) const;

 private:
  Status prepare_directory() const;
  Status write_key_file(const Path& path, std::string_view text, bool secret) const;
  Status write_public_key(std::string_view name, const Ed25519Seed& seed) const;
  std::optional<Ed25519Seed> unfinished_identity(std::string_view name) const;
  Result<std::optional<Ed25519Seed>> read_seed(const Path& path) const;

  std::shared_ptr<Storage> storage_;
};

}  // namespace quor
