// The trust record (quor/history/trust.hpp).
#include "quor/history/trust.hpp"

#include <fstream>
#include <iterator>

#include "history/objects.hpp"
#include "history/worktree.hpp"
#include "quor/utils/crypto.hpp"
#include "quor/utils/strings.hpp"

namespace quor::history {
namespace {

// The record sits inside .git, so git never tracks it as one of the ledger's files and a sync does
// not carry it to other machines.
std::filesystem::path record_path(const std::filesystem::path& ledger) {
  return ledger / ".git" / "quor-trust";
}

}  // namespace

// True for any path under plugins/ and for any .toml under remotes/; record_arrivals watches these
// on every move of the branch, the first one included.
bool runs_code(std::string_view path) {
  return path.starts_with("plugins/") || (path.starts_with("remotes/") && path.ends_with(".toml"));
}

// True for the top-level config.toml and any .pub under keys/; record_arrivals watches these only
// when there was an earlier commit, so the first checkout of a ledger does not hold them back.
bool held_back(std::string_view path) {
  return path == "config.toml" || (path.starts_with("keys/") && path.ends_with(".pub"));
}

TrustRecord TrustRecord::read(const std::filesystem::path& ledger) {
  TrustRecord record;
  std::ifstream in(record_path(ledger), std::ios::binary);
  std::string line;
  // Each line is "<kind> <value> <path>". The path is everything after the second blank, so it may
  // itself hold blanks. Lines without a path are skipped, and kinds other than waiting and trusted
  // are ignored. A missing file reads as an empty record, and a path listed twice keeps its last
  // value.
  while (std::getline(in, line)) {
    size_t kind_end = line.find(' ');
    if (kind_end == std::string::npos) continue;
    size_t value_end = line.find(' ', kind_end + 1);
    std::string kind = line.substr(0, kind_end);
    // For example, "waiting 1a2b plugins/a b.sh" gives kind "waiting", value "1a2b" and path
    // "plugins/a b.sh".
    std::string value = line.substr(kind_end + 1, value_end == std::string::npos
                                                      ? std::string::npos
                                                      : value_end - kind_end - 1);
    std::string path = value_end == std::string::npos ? "" : line.substr(value_end + 1);
    if (path.empty()) continue;
    if (kind == "waiting") record.waiting[path] = value;
    if (kind == "trusted") record.trusted[path] = value;
  }
  return record;
}

Status TrustRecord::save(Storage& storage, const std::filesystem::path& ledger) const {
  std::string text;
  // Values are written before paths, as read expects, so a path with blanks reads back unchanged.
  for (const auto& [path, blob] : waiting) text += format("waiting {} {}\n", blob, path);
  for (const auto& [path, digest] : trusted) text += format("trusted {} {}\n", digest, path);
  return storage.write_string(record_path(ledger), text);
}

Status record_arrivals(Storage& storage, const std::filesystem::path& ledger,
                       const std::optional<CommitId>& old, const CommitId& to) {
  Owned<git_repository> repo = QUOR_TRY(open_objects(ledger));
  Owned<git_tree> before;
  if (old) before = QUOR_TRY(commit_tree_of(repo.get(), QUOR_TRY(parse_id(*old))));
  Owned<git_tree> after = QUOR_TRY(commit_tree_of(repo.get(), QUOR_TRY(parse_id(to))));
  std::vector<std::string> paths = QUOR_TRY(changed_paths(repo.get(), before.get(), after.get()));
  TrustRecord record = TrustRecord::read(ledger);
  const TrustRecord unchanged = record;
  for (const std::string& path : paths) {
    // Only watched paths count; any other changed path neither waits nor clears.
    if (!runs_code(path) && !(old && held_back(path))) continue;
    std::optional<git_oid> arriving = blob_in(after.get(), path);
    bool as_trusted = false;
    if (arriving) {
      std::string data = QUOR_TRY(blob_bytes(repo.get(), *arriving));
      auto it = record.trusted.find(path);
      // A trusted value is the hex SHA-256 of the file's bytes, not a blob id, so the arriving
      // bytes are hashed to compare.
      as_trusted = it != record.trusted.end() && it->second == to_hex(sha256(data));
    }
    // A removed path, or one whose bytes match their trust, stops waiting. An existing waiting
    // entry keeps its value, so it goes on naming the blob from before the first unapproved
    // arrival rather than the latest one.
    if (!arriving || as_trusted) {
      record.waiting.erase(path);
    } else if (!record.waiting.contains(path)) {
      std::optional<git_oid> was = blob_in(before.get(), path);
      // "-" marks a path that did not exist before the move.
      record.waiting[path] = was ? oid_text(*was) : "-";
    }
  }
  // The file is written only when the record changed, so a move that touches no watched path
  // leaves it as it was.
  if (record.waiting == unchanged.waiting && record.trusted == unchanged.trusted) return {};
  return record.save(storage, ledger);
}

}  // namespace quor::history
