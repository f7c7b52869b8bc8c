// A ledger whose history the git command makes, for the tests of the core's
// history: a fixed environment (no user or system configuration, a known
// author), commits on named branches, and git's own view of the result.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "support/memory_storage.hpp"
#include "support/shell.hpp"

namespace quor::testing {

class GitLedger : public ::testing::Test {
 protected:
  void SetUp() override {
    isolate_git(home_.path().string());
    git("init -q -b mine");
  }

  const std::filesystem::path& ledger() const { return dir_.path(); }

  // `git args` in the ledger: its output (errors too), trailing newlines dropped.
  std::string git(const std::string& args) {
    return shell_output("git -C '" + ledger().string() + "' " + args);
  }

  // Writes the files (null: removed) in the work tree.
  void put(const std::map<std::string, const char*>& files) {
    for (const auto& [path, text] : files) {
      if (text == nullptr) {
        std::filesystem::remove(ledger() / path);
        continue;
      }
      std::filesystem::create_directories((ledger() / path).parent_path());
      std::ofstream(ledger() / path, std::ios::binary) << text;
    }
  }

  // Writes the files on `branch` and commits them; the new commit.
  std::string commit(const std::string& branch, const std::map<std::string, const char*>& files) {
    git("checkout -q " + branch);
    put(files);
    git("add -A");
    git("commit -q --allow-empty -m change");
    return git("rev-parse HEAD");
  }

  std::string read(const std::string& path) {
    std::ifstream in(ledger() / path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  ScratchDir home_;
  ScratchDir dir_;
};

}  // namespace quor::testing
