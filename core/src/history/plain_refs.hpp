// HEAD and its branch read and moved without libgit2, for the shape git
// gives a ledger's repository: its own .git folder, HEAD naming a branch
// kept as a loose ref (or not yet made), reflogs kept as git keeps them in a
// work tree's repository, and nothing in its configuration that changes how
// objects or refs are written. Any other shape is left to libgit2.
// Internal to core/src/history.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quor/utils/error.hpp"

namespace quor::history {

struct PlainHead {
  std::string branch;                // "refs/heads/<name>"
  std::optional<std::string> commit;  // 40 hexadecimal digits; none: no commit yet
};

// HEAD of the repository whose git folder is `git_dir`; none when the
// repository is not of the plain shape.
std::optional<PlainHead> read_plain_head(const std::string& git_dir);

// Moves `head.branch` from `head.commit` to `to` as git does: under
// "<ref>.lock", refused when another writer moved it meanwhile, with a line
// "<old> <new> <who> <time> <zone>\t<message>" appended to the branch's and
// HEAD's reflogs. `who_when` is the committer as a commit names them.
Status move_plain_branch(const std::string& git_dir, const PlainHead& head, std::string_view to,
                         std::string_view who_when, std::string_view message);

}  // namespace quor::history
