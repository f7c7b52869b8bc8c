// Which arriving files this machine trusts: the record in `.git/quor-trust`,
// which git never puts in a commit, so no remote sends or changes it. One
// line a file: "waiting <blob> <path>" (the blob this machine last had, "-"
// when the file is new here) or "trusted <sha256> <path>" (the content
// trusted). A plugin or remote file (they run code or direct secrets) that
// arrives waits for `quor trust` before it is loaded; a public key or
// config.toml (whom to believe, how to read the ledger) that arrives is held
// back, the previous one staying on disk, until trusted. Arrivals are read
// from history's objects before any file is written, so nothing ever sits on
// disk untrusted.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "quor/history/recording.hpp"
#include "quor/storage/storage.hpp"
#include "quor/utils/error.hpp"

namespace quor::history {

// A plugin or remote file: none is loaded while one waits.
bool runs_code(std::string_view path);
// config.toml or a public key: not written until trusted.
bool held_back(std::string_view path);

struct TrustRecord {
  std::map<std::string, std::string> waiting;  // path -> blob this machine had, or "-"
  std::map<std::string, std::string> trusted;  // path -> SHA-256 of the content trusted

  // The ledger's record; empty when there is none.
  static TrustRecord read(const std::filesystem::path& ledger);
  // Written whole and atomically through `storage`.
  Status save(Storage& storage, const std::filesystem::path& ledger) const;
  // Whether `path` arrived and is held back: not to be written yet.
  bool held(const std::string& path) const { return waiting.contains(path) && held_back(path); }
};

// Marks what moving from commit `old` to `to` brings as waiting, before any
// of it is written: each plugin and remote file it adds or changes, and each
// public key and config.toml when `old` is given (joining, with no `old`,
// takes the ledger's keys and settings as its start). A file that arrives as
// it was trusted waits no more. The record is written only when it changes.
Status record_arrivals(Storage& storage, const std::filesystem::path& ledger,
                       const std::optional<CommitId>& old, const CommitId& to);

}  // namespace quor::history
