/*
 * Implements the test storage doubles: an in-memory store keyed by path text under one mutex, a
 * wrapper that fails chosen operations before forwarding, and a scratch directory on disk. The
 * memory store keeps a map of file contents, a set of directory names and a write count. Writes
 * and created directories record their ancestors, stopping before the root, so that exists and
 * list_files see them. A missing path fails with the not_found code and a context line naming the
 * path.
 */
#include "support/memory_storage.hpp"

#include <cstdlib>

#include "quor/storage/glob.hpp"
#include "quor/utils/strings.hpp"

namespace quor::testing {
namespace fs = std::filesystem;

Result<std::string> MemoryStorage::read_bytes(const Path& path) {
  std::lock_guard lock(mu_);
  // Paths are compared as written text, so two spellings of one path are different files.
  auto it = files_.find(path.string());
  if (it == files_.end()) {
    return fail(Error(ErrorCode::not_found, "No such file or directory")
                    .context(format("Failed to read file: {}", path)));
  }
  return it->second;
}

Result<std::string> MemoryStorage::read_string(const Path& path) {
  auto bytes = QUOR_TRY(read_bytes(path));
  // Bytes that are not valid UTF-8 fail here with invalid_input, while read_bytes returns them as
  // they are.
  if (!is_valid_utf8(bytes)) {
    return fail(Error(ErrorCode::invalid_input, "invalid UTF-8")
                    .context(format("Failed to read file: {}", path)));
  }
  return bytes;
}

Status MemoryStorage::write_bytes(const Path& path, std::string_view data) {
  std::lock_guard lock(mu_);
  // Each ancestor from the parent upward is recorded, stopping before the root: writing
  // /ledger/logs/a.toml adds /ledger/logs and /ledger.
  for (fs::path p = path.parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
    dirs_.insert(p.string());
  }
  files_[path.string()] = std::string(data);
  // Counted on every write, including overwrites, for tests that check how many writes happened.
  ++writes_;
  return {};
}

Status MemoryStorage::write_string(const Path& path, std::string_view text) {
  return write_bytes(path, text);
}

Status MemoryStorage::delete_file(const Path& path) {
  std::lock_guard lock(mu_);
  // Deleting a file leaves in place the directories it implied.
  if (files_.erase(path.string()) == 0) {
    return fail(Error(ErrorCode::not_found, "No such file or directory")
                    .context(format("Failed to delete file: {}", path)));
  }
  return {};
}

bool MemoryStorage::exists(const Path& path) {
  std::lock_guard lock(mu_);
  return files_.count(path.string()) > 0 || dirs_.count(path.string()) > 0;
}

Status MemoryStorage::create_dir_all(const Path& path) {
  std::lock_guard lock(mu_);
  // Unlike write_bytes, this records the path itself along with its ancestors.
  for (fs::path p = path; !p.empty() && p != p.root_path(); p = p.parent_path()) {
    dirs_.insert(p.string());
  }
  return {};
}

Result<std::vector<Storage::Path>> MemoryStorage::list_files(const Path& dir,
                                                             std::string_view pattern) {
  std::lock_guard lock(mu_);
  // Files and directories alike, in ascending order of their names.
  std::set<std::string> children;
  // Only direct children match. Under /ledger, the file /ledger/logs/a.toml still has a slash
  // after the prefix and is skipped, while the directory /ledger/logs is listed; the pattern is
  // matched against the last name only.
  std::string prefix = dir.string() + "/";
  auto consider = [&](const std::string& name) {
    if (name.rfind(prefix, 0) != 0) return;
    std::string rest = name.substr(prefix.size());
    if (rest.find('/') == std::string::npos && glob_match_component(pattern, rest)) {
      children.insert(name);
    }
  };
  for (const auto& [name, _] : files_) consider(name);
  for (const auto& name : dirs_) consider(name);
  // The set keeps one entry for a name that is both a stored file and a directory, and it yields
  // full paths rather than bare names.
  return std::vector<Path>(children.begin(), children.end());
}

std::map<std::string, std::string> MemoryStorage::files() const {
  std::lock_guard lock(mu_);
  // Returns a copy taken under the lock.
  return files_;
}

size_t MemoryStorage::write_count() const {
  std::lock_guard lock(mu_);
  return writes_;
}

void FaultStorage::fail_on(std::string operation, std::string path_part, std::string message) {
  faults_.emplace_back(std::move(operation), std::move(path_part), std::move(message));
}

std::optional<Error> FaultStorage::injected(std::string_view operation, const Path& path) const {
  // The first registered fault wins if its operation matches and its part occurs anywhere in the
  // path. exists is never failed.
  for (const auto& [op, part, message] : faults_) {
    if (op == operation && path.string().find(part) != std::string::npos) {
      return Error(ErrorCode::io, message);
    }
  }
  return std::nullopt;
}

Result<std::string> FaultStorage::read_bytes(const Path& path) {
  if (auto e = injected("read", path)) return fail(*e);
  return inner_->read_bytes(path);
}

Result<std::string> FaultStorage::read_string(const Path& path) {
  if (auto e = injected("read", path)) return fail(*e);
  return inner_->read_string(path);
}

Status FaultStorage::write_bytes(const Path& path, std::string_view data) {
  if (auto e = injected("write", path)) return fail(*e);
  return inner_->write_bytes(path, data);
}

Status FaultStorage::write_string(const Path& path, std::string_view text) {
  if (auto e = injected("write", path)) return fail(*e);
  return inner_->write_string(path, text);
}

Status FaultStorage::delete_file(const Path& path) {
  if (auto e = injected("delete", path)) return fail(*e);
  return inner_->delete_file(path);
}

Status FaultStorage::create_dir_all(const Path& path) {
  if (auto e = injected("mkdir", path)) return fail(*e);
  return inner_->create_dir_all(path);
}

Result<std::vector<Storage::Path>> FaultStorage::list_files(const Path& dir,
                                                            std::string_view pattern) {
  if (auto e = injected("list", dir)) return fail(*e);
  return inner_->list_files(dir, pattern);
}

ScratchDir::ScratchDir() {
  std::string templ = (fs::temp_directory_path() / "quor-test-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, so the buffer of templ becomes the new
  // directory's name.
  char* made = ::mkdtemp(templ.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

}  // namespace quor::testing
