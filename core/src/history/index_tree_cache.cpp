// The index's cached trees read, marked stale along paths and written back
// (history/index_tree_cache.hpp). Each node is "<name>\0<entries> <subtrees>\n",
// then its 20-byte tree id when the count is not negative, then its subtrees.
#include "history/index_tree_cache.hpp"

#include <charconv>

namespace quor::history {
namespace {

// The length in bytes of a raw tree id, which follows a node's counts only when the node is not
// stale.
constexpr size_t kIdSize = 20;

// One node as read: `entries` of -1 marks it stale, and then `id` stays empty and is neither read
// nor written; `children` holds exactly `subtrees` nodes in file order.
struct Node {
  std::string name;
  long entries = -1;
  long subtrees = 0;
  std::string id;
  std::vector<Node> children;
};

// Parses the digits before `until` into `value` and consumes them with the separator. It fails
// when there is no separator, no digits, or any byte that from_chars does not take before it. For
// example "12 3\n" with ' ' gives 12 and leaves "3\n"; a leading '-' is accepted, which is how a
// stale "-1" reads.
bool read_number(std::string_view& in, char until, long& value) {
  size_t stop = in.find(until);
  if (stop == std::string_view::npos || stop == 0) return false;
  auto [end, error] = std::from_chars(in.data(), in.data() + stop, value);
  if (error != std::errc() || end != in.data() + stop) return false;
  in.remove_prefix(stop + 1);
  return true;
}

bool read_node(std::string_view& in, Node& node, int depth) {
  size_t nul = in.find('\0');
  // The depth bound keeps recursion on deeply nested input from running the stack out.
  if (nul == std::string_view::npos || depth > 4096) return false;
  node.name = std::string(in.substr(0, nul));
  in.remove_prefix(nul + 1);
  // A child takes at least one byte, so a subtree count above the bytes left cannot read; refusing
  // it here also keeps the resize below from allocating a huge vector.
  if (!read_number(in, ' ', node.entries) || !read_number(in, '\n', node.subtrees) ||
      node.subtrees < 0 || static_cast<size_t>(node.subtrees) > in.size()) {
    return false;
  }
  if (node.entries >= 0) {
    if (in.size() < kIdSize) return false;
    node.id = std::string(in.substr(0, kIdSize));
    in.remove_prefix(kIdSize);
  }
  node.children.resize(static_cast<size_t>(node.subtrees));
  for (Node& child : node.children) {
    if (!read_node(in, child, depth + 1)) return false;
  }
  return true;
}

// Writes the same layout read_node reads, so nodes that were not touched come back byte for byte.
void write_node(std::string& out, const Node& node) {
  out += node.name;
  out += '\0';
  out += std::to_string(node.entries) + " " + std::to_string(node.subtrees) + "\n";
  if (node.entries >= 0) out += node.id;
  for (const Node& child : node.children) write_node(out, child);
}

void make_stale(Node& node) {
  node.entries = -1;
  node.id.clear();
}

// The root is always made stale, since every path lies under it. Then each folder in the path is
// made stale in turn, while the last part, the file's name, is left alone; "a/b/c.txt" marks the
// root, a and a/b. The walk stops at the first folder the cache does not hold, and where two
// children share a name the last one is taken.
void invalidate(Node& root, std::string_view path) {
  make_stale(root);
  Node* node = &root;
  for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/')) {
    std::string_view folder = path.substr(0, slash);
    path.remove_prefix(slash + 1);
    Node* child = nullptr;
    for (Node& candidate : node->children) {
      if (candidate.name == folder) child = &candidate;
    }
    if (child == nullptr) return;
    make_stale(*child);
    node = child;
  }
}

}  // namespace

std::optional<std::string> invalidated_tree_cache(std::string_view cache,
                                                  const std::vector<std::string_view>& paths) {
  Node root;
  // The data must be exactly one root node; bytes left over after it make the cache unreadable.
  if (!read_node(cache, root, 0) || !cache.empty()) return std::nullopt;
  for (std::string_view path : paths) invalidate(root, path);
  std::string out;
  write_node(out, root);
  return out;
}

}  // namespace quor::history
