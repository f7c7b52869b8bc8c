#include "quor/managers/identity_manager.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "managers/identity_files.hpp"
#include "quor/storage/file_system_storage.hpp"

namespace quor {
namespace {

constexpr mode_t kDirectoryMode = 0700;
constexpr unsigned kSecretFileMode = 0600;

Status check_name(std::string_view name) { return check_identity_name(name); }

// `path` as a quoted string literal, invalid UTF-8 bytes as \xNN, so that a
// message can show any file name unambiguously.
std::string quoted_path(const std::filesystem::path& path) {
  const std::string& raw = path.native();
  std::string out = "\"";
  for (size_t i = 0; i < raw.size();) {
    size_t n = 1;
    while (n <= 4 && i + n <= raw.size() && !is_valid_utf8(std::string_view(raw).substr(i, n))) ++n;
    if (n > 4 || i + n > raw.size()) {
      out += format("\\x{}", to_hex(as_bytes(std::string_view(raw).substr(i, 1))));
      ++i;
      continue;
    }
    std::string_view piece = std::string_view(raw).substr(i, n);
    if (piece == "\"" || piece == "\\") out += '\\';
    out += piece;
    i += n;
  }
  return out + "\"";
}

Error os_error(const std::filesystem::path& path) {
  return Error(ErrorCode::io, std::strerror(errno))
      .context(format("Failed to set permissions of {}", path));
}

}  // namespace

IdentityManager::Path IdentityManager::get_key_path(std::string_view name) const {
  return storage_->identity_dir() / ("id_" + std::string(name));
}

IdentityManager::Path IdentityManager::get_pub_path(std::string_view name) const {
  return storage_->identity_dir() / ("id_" + std::string(name) + ".pub");
}

Result<bool> IdentityManager::identity_exists(std::string_view name) const {
  QUOR_TRY_STATUS(check_name(name));
  return storage_->exists(get_key_path(name));
}

Status IdentityManager::prepare_directory() const {
  Path dir = storage_->identity_dir();
  auto made = storage_->create_dir_all(dir);
  if (made && dynamic_cast<FileSystemStorage*>(storage_.get()) != nullptr &&
      ::chmod(dir.c_str(), kDirectoryMode) != 0) {
    made = fail(os_error(dir));
  }
  return with_context(std::move(made), "Failed to create identity directory");
}

// On disk the secret file is owner-only whether it is new or replaced: an
// existing file is narrowed first, since the atomic write keeps its mode.
// A secret key is written to a file of its own, never through a link: its
// target could be a file that is shared or recorded.
Status IdentityManager::write_key_file(const Path& path, std::string_view text,
                                       bool secret) const {
  if (dynamic_cast<FileSystemStorage*>(storage_.get()) == nullptr) {
    return storage_->write_string(path, text);
  }
  Path ledger = storage_->base_dir();
  if (!secret) return write_file_atomically(path, text, std::nullopt, ledger);
  std::error_code ec;
  if (std::filesystem::is_symlink(path, ec)) {
    return fail(ErrorCode::refused,
                format("{} is a symbolic link; a secret key is only written to a file of its own",
                       path));
  }
  if (::chmod(path.c_str(), kSecretFileMode) != 0 && errno != ENOENT) return fail(os_error(path));
  return write_file_atomically(path, text, kSecretFileMode, ledger);
}

// The secret key of an existing key file whose public key no public file of
// the identity holds (its own is missing or stale), or nothing when the file
// is not such a key.
std::optional<Ed25519Seed> IdentityManager::unfinished_identity(std::string_view name) const {
  auto seed = read_seed(get_key_path(name));
  if (!seed || !*seed) return std::nullopt;
  std::string expected = base64_encode(ed25519_public_key(**seed));
  auto paths = storage_->list_files(storage_->identity_dir(), "id_*");
  if (!paths) return **seed;
  std::string own = get_pub_path(name).filename().native();
  std::string further = "id_" + std::string(name) + "+";
  for (const auto& path : *paths) {
    std::string file_name = path.filename().native();
    if (file_name != own && !(file_name.starts_with(further) && file_name.ends_with(".pub"))) {
      continue;
    }
    auto pub = storage_->read_string(path);
    if (pub && trim_white_space(*pub) == expected) return std::nullopt;
  }
  return **seed;
}

// The secret key a key file holds; nothing for a file that is missing or
// holds no key.
Result<std::optional<Ed25519Seed>> IdentityManager::read_seed(const Path& path) const {
  if (!storage_->exists(path)) return std::optional<Ed25519Seed>();
  auto text = QUOR_TRY(storage_->read_string(path));
  auto key = base64_decode(trim_white_space(text));
  if (!key || key->size() != 32) return std::optional<Ed25519Seed>();
  Ed25519Seed seed;
  std::copy(key->begin(), key->end(), seed.begin());
  return std::optional<Ed25519Seed>(seed);
}

// The secret key file is the identity; the public file is derived from it.
// A new pair is written secret key first, so an interrupted creation leaves
// the old pair, no identity, or a key whose public file is missing or stale,
// and running the creation again completes that one from its key.
Result<Ed25519Seed> IdentityManager::create_identity(std::string_view name, bool overwrite) const {
  QUOR_TRY_STATUS(check_new_identity_name(name));
  Path key_path = get_key_path(name);
  auto lock = QUOR_TRY(with_context(storage_->lock_for_update(),
                                    format("Failed to write private key for identity '{}'", name)));
  if (!overwrite && storage_->exists(key_path)) {
    auto unfinished = unfinished_identity(name);
    if (!unfinished) return fail(ErrorCode::conflict, format("Identity '{}' already exists", name));
    QUOR_TRY_STATUS(write_public_key(name, *unfinished));
    return *unfinished;
  }
  QUOR_TRY_STATUS(prepare_directory());

  Ed25519Seed seed;
  fill_random(seed);
  QUOR_TRY_STATUS(with_context(write_key_file(key_path, base64_encode(seed), true),
                               format("Failed to write private key for identity '{}'", name)));
  QUOR_TRY_STATUS(write_public_key(name, seed));
  return seed;
}

Status IdentityManager::write_public_key(std::string_view name, const Ed25519Seed& seed) const {
  return with_context(
      write_key_file(get_pub_path(name), base64_encode(ed25519_public_key(seed)), false),
      format("Failed to write public key for identity '{}'", name));
}

Result<std::unordered_map<std::string, Ed25519Seed>> IdentityManager::list_identities() const {
  auto paths = QUOR_TRY(with_context(storage_->list_files(storage_->identity_dir(), "id_*"),
                                     "Failed to list identity files"));
  std::unordered_map<std::string, Ed25519Seed> identities;
  for (const auto& path : paths) {
    if (path.extension() == ".pub") continue;
    std::string file_name = path.filename().native();
    if (file_name.empty() || file_name == "." || file_name == ".." || !is_valid_utf8(file_name)) {
      return fail(ErrorCode::invalid_input,
                  format("Invalid filename in identity directory: {}", quoted_path(path)));
    }
    if (file_name.size() < 3 || !file_name.starts_with("id_")) continue;
    std::string name = file_name.substr(3);

    auto text = QUOR_TRY(with_context(storage_->read_string(path),
                                      format("Failed to read identity file '{}'", name)));
    auto key = QUOR_TRY(with_context(base64_decode(trim_white_space(text)),
                                     format("Failed to decode base64 key for identity '{}'", name)));
    if (key.size() != 32) {
      return fail(ErrorCode::invalid_input,
                  format("Invalid key length for identity '{}': expected 32 bytes, got {}", name,
                         key.size()));
    }
    Ed25519Seed seed;
    std::copy(key.begin(), key.end(), seed.begin());
    identities[name] = seed;
  }
  return identities;
}

Result<std::optional<Ed25519Seed>> IdentityManager::get_identity(std::string_view name) const {
  QUOR_TRY_STATUS(check_name(name));
  auto identities = QUOR_TRY(list_identities());
  auto it = identities.find(std::string(name));
  if (it == identities.end()) return std::optional<Ed25519Seed>{};
  return std::optional<Ed25519Seed>(it->second);
}

Status IdentityManager::delete_identity(std::string_view name) const {
  QUOR_TRY_STATUS(check_name(name));
  Path key_path = get_key_path(name);
  auto lock = QUOR_TRY(with_context(storage_->lock_for_update(),
                                    format("Failed to delete private key for identity '{}'", name)));
  if (!storage_->exists(key_path)) {
    return fail(ErrorCode::not_found, format("Identity '{}' does not exist", name));
  }
  // Its own public file: the one holding its key, else "id_<name>.pub";
  // other machines' keys of the identity stay published.
  Path pub_path = get_pub_path(name);
  if (auto seed = read_seed(key_path); seed && *seed) {
    std::string own = base64_encode(ed25519_public_key(**seed));
    for (const auto& file : public_keys(name).value_or(std::vector<PublicKeyFile>())) {
      if (base64_encode(file.key) != own) continue;
      pub_path = file.label.empty() ? get_pub_path(name)
                                    : storage_->identity_dir() /
                                          format("id_{}+{}.pub", name, file.label);
    }
  }
  QUOR_TRY_STATUS(with_context(storage_->delete_file(key_path),
                               format("Failed to delete private key for identity '{}'", name)));
  if (storage_->exists(pub_path)) {
    QUOR_TRY_STATUS(with_context(storage_->delete_file(pub_path),
                                 format("Failed to delete public key for identity '{}'", name)));
  }
  return {};
}

}  // namespace quor
