// Who a history commit is by, as git names them for a commit: GIT_AUTHOR_*
// and GIT_COMMITTER_* from the environment, else user.name and user.email
// from git's configuration files (the system's unless GIT_CONFIG_NOSYSTEM,
// the user's own or GIT_CONFIG_GLOBAL's, the ledger's), else "quor
// <user@host>". Internal to core/src/history.
#pragma once

#include <string>

#include "history/repository.hpp"

namespace quor::history {

struct Identity {
  std::string name;
  std::string email;
};

struct Authors {
  Identity author;
  Identity committer;
};

// The author and committer of a commit in the repository whose git
// directory is `git_dir`.
Authors commit_authors(const std::string& git_dir);

// "quor" and "<user>@<host>": who commits where git names no one.
Identity fallback_identity();

}  // namespace quor::history
