// A large tree's id hashed from where it changed. The logs folder's tree
// holds a day per entry (157 kB at ten years) and a change almost always
// rewrites one entry near its end (today's) at the same size; hashing the
// whole object again was most of the SHA-1 a change did. So the SHA-1 states
// of the last large tree written are saved every kStateEvery bytes of its
// object ("tree <size>\0" + body) in .git/quor-tree-states, and an edit of
// that tree of the same size resumes from the last state before its first
// changed byte.
// Internal to core/src/history.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/saved_states.hpp"

namespace quor::history {

// Trees whose ids are hashed with states kept: a body over this size.
constexpr size_t kLargeTree = size_t{32} << 10;

// A tree's id and the states of its object's hash.
struct TreeStates {
  Sha1Digest id{};
  uint64_t size = 0;  // of the object, header included
  std::vector<Sha1::State> states;
};

// A tree the one being hashed is an edit of: its body and raw id, as the
// caller read them.
struct EarlierTree {
  std::string_view body;
  std::string_view id;
};

// The id and states of the tree whose body is `body`. Resumed from `saved`
// when they are the states of `earlier`, the same size as `body`, and prove
// right (see the .cpp); hashed whole otherwise.
TreeStates hashed_tree(std::string_view body, const std::optional<EarlierTree>& earlier,
                       const std::optional<TreeStates>& saved);

// The same for a tree that differs from the earlier one only in `bytes` at
// `at` (an entry's id: today's day changed), made by writing them over the
// earlier tree's body in place, without a copy of it: `body` holds the
// earlier tree (read by the raw id `earlier_id`) and is patched.
TreeStates patched_tree(std::string& body, size_t at, std::string_view bytes,
                        std::string_view earlier_id, const std::optional<TreeStates>& saved);

// The path of the saved states in the git folder `git_dir`.
std::string tree_states_path(const std::string& git_dir);

// The saved states, for a tree whose body is `body_size` bytes; none when
// the file is missing, damaged or made for a tree of another size.
std::optional<TreeStates> read_tree_states(const std::string& path, uint64_t body_size);

// Saves `saved` over the file in place; best effort (saved_states.hpp).
void save_tree_states(const std::string& path, const TreeStates& saved);

}  // namespace quor::history
