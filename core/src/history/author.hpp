// Who a history commit is by, as git names them for a commit: GIT_AUTHOR_*
// and GIT_COMMITTER_* from the environment, else user.name and user.email
// from git's configuration files (read plainly where they are plain,
// config_text.hpp, else by libgit2: the system's unless GIT_CONFIG_NOSYSTEM,
// the user's own or GIT_CONFIG_GLOBAL's, the ledger's), else "quor
// <user@host>". Internal to core/src/history.
#pragma once

#include <ctime>
#include <optional>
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

// The time a commit made now is stamped with, in whole seconds.
std::time_t commit_time();
// Stamps commits with `when` instead of the clock (none: the clock again):
// lets two ways of recording one change be compared byte for byte.
void fix_commit_time(std::optional<std::time_t> when);
// The local zone's offset from UTC at `when`, in minutes.
int zone_minutes(std::time_t when);

// Whether a commit can name `who` as given: git trims blanks around a name
// or address and refuses angle brackets and line breaks in them, and those
// are left to libgit2.
bool plain_identity(const Identity& who);
// "<name> <<email>> <seconds> <+hhmm>", as a commit and a reflog name who
// made them and when.
std::string signature_text(const Identity& who, std::time_t when);

// "quor" and "<user>@<host>": who commits where git names no one.
Identity fallback_identity();

}  // namespace quor::history
