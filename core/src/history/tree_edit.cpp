// Raw trees read and spliced (history/tree_edit.hpp). Git orders a tree's
// entries by name, a folder's name compared as if it ended in '/'.
#include "history/tree_edit.hpp"

#include <cstring>

#include "history/pieces.hpp"

namespace quor::history {
namespace {

struct Parsed {
  size_t start;  // of the entry
  size_t end;    // past its id
  uint32_t mode;
  std::string_view name;
};

// The entry at `pos`; none when the bytes there are not one. A file's
// usual mode is taken without a search for its space: the logs folder's
// tree is read entry by entry, 3,650 of them at ten years.
std::optional<Parsed> entry_at(std::string_view tree, size_t pos) {
  constexpr std::string_view kFile = "100644 ";
  size_t space = 0;
  uint32_t mode = 0;
  if (tree.size() - pos > kFile.size() &&
      std::memcmp(tree.data() + pos, kFile.data(), kFile.size()) == 0) {
    space = pos + kFile.size() - 1;
    mode = 0100644;
  } else {
    space = tree.find(' ', pos);
    if (space == std::string_view::npos || space == pos || space - pos > 7) return std::nullopt;
    for (size_t i = pos; i < space; ++i) {
      if (tree[i] < '0' || tree[i] > '7') return std::nullopt;
      mode = mode * 8 + static_cast<uint32_t>(tree[i] - '0');
    }
  }
  size_t nul = tree.find('\0', space + 1);
  if (nul == std::string_view::npos || nul == space + 1 || tree.size() - nul - 1 < kRawIdSize) {
    return std::nullopt;
  }
  return Parsed{pos, nul + 1 + kRawIdSize, mode, tree.substr(space + 1, nul - space - 1)};
}

// git's order of two entries' names (base_name_compare): <0, 0 or >0, and
// whether the names are the same (whatever their modes).
struct Order {
  int value;
  bool same;
};
Order compare(std::string_view a, uint32_t mode_a, std::string_view b, uint32_t mode_b) {
  size_t common = std::min(a.size(), b.size());
  if (int c = std::memcmp(a.data(), b.data(), common); c != 0) return {c, false};
  auto next = [common](std::string_view name, uint32_t mode) -> int {
    if (name.size() > common) return static_cast<unsigned char>(name[common]);
    return (mode & 0170000) == kTreeMode ? '/' : '\0';
  };
  return {next(a, mode_a) - next(b, mode_b), a.size() == b.size()};
}

std::string octal(uint32_t mode) {
  char text[12];
  int length = 0;
  char reversed[12];
  do {
    reversed[length++] = static_cast<char>('0' + (mode & 7));
    mode >>= 3;
  } while (mode != 0);
  for (int i = 0; i < length; ++i) text[i] = reversed[length - 1 - i];
  return std::string(text, static_cast<size_t>(length));
}

}  // namespace

std::optional<TreeEntry> find_tree_entry(std::string_view tree, std::string_view name) {
  for (size_t pos = 0; pos < tree.size();) {
    std::optional<Parsed> entry = entry_at(tree, pos);
    if (!entry) return std::nullopt;
    if (entry->name == name) {
      return TreeEntry{entry->mode, tree.substr(entry->end - kRawIdSize, kRawIdSize)};
    }
    pos = entry->end;
  }
  return std::nullopt;
}

std::optional<std::string> edited_tree(std::string_view tree, std::string_view name,
                                       uint32_t mode, std::optional<std::string_view> id) {
  // Where the entry goes, and the bytes of the one it replaces.
  size_t insert_at = std::string_view::npos;
  size_t old_start = 0, old_end = 0;
  for (size_t pos = 0; pos < tree.size();) {
    std::optional<Parsed> entry = entry_at(tree, pos);
    if (!entry) return std::nullopt;
    // Before the place is found, the order's comparison also tells the
    // same name (one comparison of the bytes an entry, not two).
    bool same = false;
    if (insert_at == std::string_view::npos) {
      Order order = compare(entry->name, entry->mode, name, mode);
      same = order.same;
      if (!same && order.value > 0) insert_at = entry->start;
    } else {
      same = entry->name == name;
    }
    if (same) {
      old_start = entry->start;
      old_end = entry->end;
    }
    pos = entry->end;
  }
  if (insert_at == std::string_view::npos) insert_at = tree.size();
  std::string added;
  if (id) added = octal(mode) + " " + std::string(name) + '\0' + std::string(*id);
  std::string out;
  out.reserve(tree.size() + added.size());
  map_in(out.data(), out.capacity());
  // The old entry's bytes dropped, the new one's put at its place.
  auto copy = [&](size_t from, size_t to) {
    if (old_end > old_start && from < old_end && to > old_start) {
      out.append(tree.substr(from, old_start - from));
      out.append(tree.substr(old_end, to - old_end));
    } else {
      out.append(tree.substr(from, to - from));
    }
  };
  copy(0, insert_at);
  out += added;
  copy(insert_at, tree.size());
  return out;
}

}  // namespace quor::history
