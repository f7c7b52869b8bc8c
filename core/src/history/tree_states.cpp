// Large trees' ids resumed (history/tree_states.hpp). The saved file: a magic
// line, the interval, the object's size, the tree's id, its states, then the
// SHA-1 of all of that. Numbers are little-endian.
#include "history/tree_states.hpp"

#include <algorithm>
#include <cstring>

namespace quor::history {
namespace {

constexpr std::string_view kMagic = "quor tree states 1\n";

size_t content_size(size_t states) { return 8 + 8 + 20 + kSavedStateSize * states; }

std::string header_of(size_t body_size) {
  std::string header = "tree " + std::to_string(body_size);
  header += '\0';
  return header;
}

// Where `a` and `b` (of the same size) first differ; their size when nowhere.
size_t first_difference(std::string_view a, std::string_view b) {
  constexpr size_t kStep = 1024;
  for (size_t pos = 0; pos < a.size(); pos += kStep) {
    size_t length = std::min(kStep, a.size() - pos);
    if (std::memcmp(a.data() + pos, b.data() + pos, length) == 0) continue;
    while (a[pos] == b[pos]) ++pos;
    return pos;
  }
  return a.size();
}

bool same_id(const Sha1Digest& digest, std::string_view raw) {
  return raw.size() == digest.size() && std::memcmp(digest.data(), raw.data(), raw.size()) == 0;
}

// Whether the state saved at `resume` proves right for the earlier tree,
// whose object bytes from there on are `earlier_rest`. The proof: those
// bytes hashed from that state give the earlier tree's id, which the caller
// read it by. A state that was damaged, forged or saved for other bytes
// cannot give that id (that would be a SHA-1 preimage), so a saved file can
// only ever cost a whole hash, never give a wrong id. The rest is short when
// the change is near the end, so the proof costs little.
bool proves(const TreeStates& saved, size_t resume, std::string_view earlier_rest,
            std::string_view earlier_id) {
  Sha1 proof = Sha1::resumed(saved.states[resume], resume * kStateEvery);
  proof.update(earlier_rest);
  return same_id(proof.finish(), earlier_id);
}

// The tree whose object bytes from state `resume` on are `rest`, hashed from
// that state.
TreeStates continued(const TreeStates& saved, size_t resume, std::string_view rest) {
  StatedHash hash(saved.states, resume + 1);
  hash.update(rest);
  return TreeStates{hash.digest(), saved.size, hash.states()};
}

// Whether `saved` were kept for a tree of `size` object bytes whose id is
// `earlier_id`.
bool saved_for(const std::optional<TreeStates>& saved, uint64_t size, std::string_view earlier_id) {
  return saved && saved->size == size && saved->states.size() == state_count(size) &&
         same_id(saved->id, earlier_id);
}

TreeStates whole(std::string_view header, std::string_view body) {
  StatedHash hash;
  hash.update(header);
  hash.update(body);
  return {hash.digest(), header.size() + body.size(), hash.states()};
}

}  // namespace

TreeStates hashed_tree(std::string_view body, const std::optional<EarlierTree>& earlier,
                       const std::optional<TreeStates>& saved) {
  std::string header = header_of(body.size());
  uint64_t size = header.size() + body.size();
  if (earlier && earlier->body.size() == body.size() && saved_for(saved, size, earlier->id)) {
    size_t resume = (header.size() + first_difference(earlier->body, body)) / kStateEvery;
    if (resume > 0) {
      size_t from = resume * kStateEvery - header.size();  // in the body; resume >= 1 > header
      if (proves(*saved, resume, earlier->body.substr(from), earlier->id)) {
        return continued(*saved, resume, body.substr(from));
      }
    }
  }
  return whole(header, body);
}

TreeStates patched_tree(std::string& body, size_t at, std::string_view bytes,
                        std::string_view earlier_id, const std::optional<TreeStates>& saved) {
  std::string header = header_of(body.size());
  size_t resume = (header.size() + at) / kStateEvery;
  size_t from = resume > 0 ? resume * kStateEvery - header.size() : 0;  // in the body
  // Proved on the earlier bytes, before they are overwritten.
  bool resumes = resume > 0 && saved_for(saved, header.size() + body.size(), earlier_id) &&
                 proves(*saved, resume, std::string_view(body).substr(from), earlier_id);
  body.replace(at, bytes.size(), bytes);
  return resumes ? continued(*saved, resume, std::string_view(body).substr(from))
                 : whole(header, body);
}

std::string tree_states_path(const std::string& git_dir) { return git_dir + "/quor-tree-states"; }

std::optional<TreeStates> read_tree_states(const std::string& path, uint64_t body_size) {
  uint64_t size = header_of(body_size).size() + body_size;
  size_t states = state_count(size);
  std::optional<std::string> content =
      read_saved(path, kMagic, saved_size(kMagic, content_size(states)));
  if (!content) return std::nullopt;
  std::string_view in = *content;
  if (take_number(in, 8) != kStateEvery || take_number(in, 8) != size) return std::nullopt;
  TreeStates saved;
  saved.size = size;
  std::memcpy(saved.id.data(), in.data(), saved.id.size());
  in.remove_prefix(saved.id.size());
  saved.states = take_states(in, states);
  return saved;
}

void save_tree_states(const std::string& path, const TreeStates& saved) {
  std::string content;
  content.reserve(content_size(saved.states.size()));
  put_number(content, kStateEvery, 8);
  put_number(content, saved.size, 8);
  content.append(reinterpret_cast<const char*>(saved.id.data()), saved.id.size());
  put_states(content, saved.states);
  save(path, kMagic, content);
}

}  // namespace quor::history
