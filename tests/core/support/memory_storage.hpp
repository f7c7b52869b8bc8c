// Test doubles for Storage: an in-memory ledger, a wrapper that injects
// failures, a scratch directory, and matchers for error messages.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quor/storage/storage.hpp"

namespace quor::testing {

// A ledger held in a map of path to bytes. Directories exist implicitly as
// prefixes of stored files and explicitly once created; listings give files
// and directories alike, sorted by name, as the file system's do.
class MemoryStorage : public Storage {
 public:
  explicit MemoryStorage(Path base = "/ledger") : base_(std::move(base)) {}

  Path base_dir() const override { return base_; }
  Result<std::string> read_bytes(const Path& path) override;
  Result<std::string> read_string(const Path& path) override;
  Status write_bytes(const Path& path, std::string_view data) override;
  Status write_string(const Path& path, std::string_view text) override;
  Status delete_file(const Path& path) override;
  bool exists(const Path& path) override;
  Status create_dir_all(const Path& path) override;
  Result<std::vector<Path>> list_files(const Path& dir, std::string_view pattern) override;

  // Direct access for assertions.
  std::map<std::string, std::string> files() const;
  size_t write_count() const;

 private:
  mutable std::mutex mu_;
  Path base_;
  std::map<std::string, std::string> files_;
  std::set<std::string> dirs_;
  size_t writes_ = 0;
};

// Forwards to another storage, failing chosen operations on chosen paths.
class FaultStorage : public Storage {
 public:
  explicit FaultStorage(std::shared_ptr<Storage> inner) : inner_(std::move(inner)) {}

  // Operations named "read", "write", "delete", "list", "mkdir" fail with
  // `message` for paths containing `path_part`.
  void fail_on(std::string operation, std::string path_part, std::string message = "injected");

  Path base_dir() const override { return inner_->base_dir(); }
  Result<std::string> read_bytes(const Path& path) override;
  Result<std::string> read_string(const Path& path) override;
  Status write_bytes(const Path& path, std::string_view data) override;
  Status write_string(const Path& path, std::string_view text) override;
  Status delete_file(const Path& path) override;
  bool exists(const Path& path) override { return inner_->exists(path); }
  Status create_dir_all(const Path& path) override;
  Result<std::vector<Path>> list_files(const Path& dir, std::string_view pattern) override;

 private:
  std::optional<Error> injected(std::string_view operation, const Path& path) const;
  std::shared_ptr<Storage> inner_;
  std::vector<std::tuple<std::string, std::string, std::string>> faults_;
};

// A fresh directory under the system's temporary directory, removed at the
// end of the scope.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Matches a failed Result/Status whose outermost message equals `message`.
MATCHER_P(FailsWith, message, "fails with \"" + std::string(message) + "\"") {
  if (arg.has_value()) {
    *result_listener << "succeeded";
    return false;
  }
  *result_listener << "failed with \"" << arg.error().full_text() << "\"";
  return arg.error().outermost() == std::string(message);
}

// Matches a failed Result/Status whose outermost message contains `part`.
MATCHER_P(FailsContaining, part, "fails with a message containing \"" + std::string(part) + "\"") {
  if (arg.has_value()) {
    *result_listener << "succeeded";
    return false;
  }
  *result_listener << "failed with \"" << arg.error().full_text() << "\"";
  return arg.error().outermost().find(std::string(part)) != std::string::npos;
}

// Matches a failed Result/Status whose cause is `code`.
MATCHER_P(FailsWithCode, code, "fails with code " + std::string(error_code_name(code))) {
  if (arg.has_value()) {
    *result_listener << "succeeded";
    return false;
  }
  *result_listener << "failed with code " << error_code_name(arg.error().code()) << ": \""
                   << arg.error().full_text() << "\"";
  return arg.error().code() == code;
}

// Matches a successful Result/Status.
MATCHER(Succeeds, "succeeds") {
  if (!arg.has_value()) *result_listener << "failed with \"" << arg.error().full_text() << "\"";
  return arg.has_value();
}

// The outcome of `result` without its value, for tables of failing calls.
template <class T>
Status status_of(Result<T> result) {
  if (!result) return fail(std::move(result).error());
  return {};
}

}  // namespace quor::testing
