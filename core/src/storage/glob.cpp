/*
 * Expands slash-separated glob patterns into existing paths, and tests single names against one
 * component of a pattern. Components use "*", "?" and "[...]" classes with "!" negation and "a-z"
 * ranges, and "**" alone stands for any number of directories. glob_paths validates and splits the
 * pattern, merges repeated "**", and turns the leading literal components into a starting
 * directory. Walker then descends from there depth first, listing each directory in sorted order.
 * glob_names matches the names in one directory only, with a shortcut for "*suffix" patterns.
 */
#include "quor/storage/glob.hpp"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>
#include <utility>

namespace quor {
namespace fs = std::filesystem;
namespace {

bool has_meta(std::string_view s) { return s.find_first_of("*?[") != std::string_view::npos; }

// Empty components from leading, doubled or trailing slashes are dropped, so "/a//b/" gives
// {"a","b"}. The loop runs while start <= size so that the text after the last slash is taken.
std::vector<std::string> split_components(std::string_view pattern) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= pattern.size()) {
    size_t end = pattern.find('/', start);
    if (end == std::string_view::npos) end = pattern.size();
    if (end > start) parts.emplace_back(pattern.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Matches a character class starting after '['; advances `p` past ']'.
bool match_class(std::string_view pattern, size_t& p, char c) {
  bool negate = p < pattern.size() && pattern[p] == '!';
  if (negate) ++p;
  bool matched = false;
  bool first = true;
  // The first flag makes a ']' right after "[" or "[!" a member rather than the end. A '-'
  // followed by ']' is literal, so in "[a-]" both 'a' and '-' are members; "[a-c]" matches 'b' as
  // a range.
  while (p < pattern.size() && (first || pattern[p] != ']')) {
    first = false;
    char lo = pattern[p];
    if (p + 2 < pattern.size() && pattern[p + 1] == '-' && pattern[p + 2] != ']') {
      matched |= (c >= lo && c <= pattern[p + 2]);
      p += 3;
    } else {
      matched |= (c == lo);
      ++p;
    }
  }
  ++p;  // ']'
  return matched != negate;
}

// The names of the entries of `dir` (not "." or "..") that `keep` accepts,
// in directory order. Read with readdir rather than std::filesystem, whose
// iterator makes a path and an entry object per name: a ledger's log
// directory holds a file per day.
template <class Keep>
Result<std::vector<std::string>> names_in(const fs::path& dir, Keep keep) {
  auto failure = [](int err) {
    return fail(Error(ErrorCode::io, std::generic_category().message(err))
                    .context("Failed to list files"));
  };
  DIR* handle = ::opendir(dir.c_str());
  if (handle == nullptr) return failure(errno);
  std::vector<std::string> names;
  int err = 0;
  for (;;) {
    // readdir returns null both at the end and on failure, so errno is cleared before each call
    // and only a non-zero value counts as an error; names read before it are discarded.
    errno = 0;
    const dirent* entry = ::readdir(handle);
    if (entry == nullptr) {
      err = errno;
      break;
    }
    std::string_view name = entry->d_name;
    if (name != "." && name != ".." && keep(name)) names.emplace_back(name);
  }
  ::closedir(handle);
  if (err != 0) return failure(err);
  return names;
}

Result<std::vector<std::string>> sorted_names(const fs::path& dir) {
  auto names = QUOR_TRY(names_in(dir, [](std::string_view) { return true; }));
  // Sorting makes the order of matches independent of the order the directory gives.
  std::sort(names.begin(), names.end());
  return names;
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool path_exists(const fs::path& p) {
  std::error_code ec;
  // symlink_status makes a dangling link count as existing; a status that cannot be read counts as
  // absent.
  return fs::exists(fs::symlink_status(p, ec)) && !ec;
}

// Enumerates the matches of `parts` below a base directory, depth first.
// Each (path, component index) state is expanded once: a path reachable
// through several `**` routes is listed once, and the work stays within
// (paths visited) x (pattern components).
class Walker {
 public:
  explicit Walker(const std::vector<std::string>& parts)
      : parts_(parts), any_depth_(std::find(parts.begin(), parts.end(), "**") != parts.end()) {}

  Status walk(const fs::path& base, size_t i) {
    // Without "**" every state is reached by one route only.
    if (any_depth_ && !visited_.emplace(base.native(), i).second) return {};
    // The visit check comes before this one, so a full match reached through two "**" routes is
    // emitted once.
    if (i == parts_.size()) {
      out_.push_back(base);
      return {};
    }
    const std::string& part = parts_[i];
    if (part == "**") return walk_any_depth(base, i);
    // A literal component needs no listing, only a test that the path exists.
    if (!has_meta(part)) {
      fs::path next = base / part;
      if (path_exists(next)) return walk(next, i + 1);
      return {};
    }
    if (!is_dir(base)) return {};
    auto names = QUOR_TRY(sorted_names(base));
    for (const auto& name : names) {
      // An error below any match aborts the whole walk and discards what was found.
      if (glob_match_component(part, name)) QUOR_TRY_STATUS(walk(base / name, i + 1));
    }
    return {};
  }

  std::vector<fs::path> take() { return std::move(out_); }

 private:
  Status walk_any_depth(const fs::path& base, size_t i) {
    QUOR_TRY_STATUS(walk(base, i + 1));  // zero levels
    if (!is_dir(base)) return {};
    auto names = QUOR_TRY(sorted_names(base));
    for (const auto& name : names) {
      fs::path e = base / name;
      if (is_dir(e) && !fs::is_symlink(e)) QUOR_TRY_STATUS(walk(e, i));
    }
    return {};
  }

  // A reference: the vector must outlive the Walker, as glob_paths keeps it local for the walk.
  const std::vector<std::string>& parts_;
  bool any_depth_;
  std::set<std::pair<std::string, size_t>> visited_;
  std::vector<fs::path> out_;
};

// "**/**" matches what one "**" does.
void collapse_double_stars(std::vector<std::string>& parts) {
  // std::unique removes only adjacent pairs where both are "**": {"**","**","x"} becomes
  // {"**","x"}.
  auto repeated = [](const std::string& a, const std::string& b) { return a == "**" && b == "**"; };
  parts.erase(std::unique(parts.begin(), parts.end(), repeated), parts.end());
}

}  // namespace

// Greedy matching that backtracks to the latest '*'. For "*.toml" against "a.b.toml", the '*'
// first takes nothing; each mismatch lets it take one more character. From n=3 the remaining
// ".toml" matches.
bool glob_match_component(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0;
  size_t star_p = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star_p = ++p;
      star_n = n;
      continue;
    }
    if (p < pattern.size()) {
      char pc = pattern[p];
      size_t q = p + 1;
      bool ok = pc == '?' || (pc == '[' ? match_class(pattern, q, name[n]) : pc == name[n]);
      if (ok) {
        p = q;
        ++n;
        continue;
      }
    }
    if (star_p == std::string_view::npos) return false;
    p = star_p;
    n = ++star_n;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Status validate_glob(std::string_view pattern) {
  for (const auto& part : split_components(pattern)) {
    // "**" mixed with other text in one component, such as "**.toml", is rejected.
    if (part.find("**") != std::string::npos && part != "**") {
      return fail(ErrorCode::invalid_input, "Failed to parse glob pattern");
    }
    for (size_t i = 0; i < part.size(); ++i) {
      if (part[i] != '[') continue;
      size_t j = i + 1;
      if (j < part.size() && part[j] == '!') ++j;
      // This mirrors match_class, so "[]]" is accepted and "[a" is rejected.
      if (j < part.size()) ++j;  // a leading ']' is literal
      while (j < part.size() && part[j] != ']') ++j;
      if (j >= part.size()) return fail(ErrorCode::invalid_input, "Failed to parse glob pattern");
      i = j;
    }
  }
  return {};
}

Result<std::vector<fs::path>> glob_paths(std::string_view pattern) {
  QUOR_TRY_STATUS(validate_glob(pattern));
  auto parts = split_components(pattern);
  collapse_double_stars(parts);
  // The leading slash of an absolute pattern is lost in splitting and is restored here as the
  // base.
  fs::path base = (!pattern.empty() && pattern[0] == '/') ? fs::path("/") : fs::path();
  // Leading components without wildcards form the starting directory.
  size_t i = 0;
  while (i < parts.size() && !has_meta(parts[i])) base /= parts[i++];
  // A pattern with no wildcard yields the path itself, or nothing if it does not exist.
  if (i == parts.size()) {
    if (path_exists(base)) return std::vector<fs::path>{base};
    return std::vector<fs::path>{};
  }
  // With "." as base, "*.toml" gives "./a.toml", which is shortened to "a.toml" below unless the
  // pattern itself began with ".".
  if (base.empty()) base = ".";
  Walker walker(parts);
  QUOR_TRY_STATUS(walker.walk(base, i));
  std::vector<fs::path> out = walker.take();
  if (fs::path(pattern).is_relative() && parts[0] != ".") {
    for (auto& p : out) p = p.lexically_relative(".");
  }
  return out;
}

Result<std::vector<std::string>> glob_names(const fs::path& dir, std::string_view pattern) {
  QUOR_TRY_STATUS(validate_glob(pattern));
  // A missing directory, or a path that is not one, yields an empty list rather than an error.
  if (!is_dir(dir)) return std::vector<std::string>{};
  // "*.toml", the usual question, is a test of the name's end.
  std::string_view suffix = pattern.substr(1);
  // For "*.toml" the suffix is ".toml", and each name is tested with ends_with instead of the
  // matcher.
  if (pattern.starts_with('*') && !has_meta(suffix)) {
    return names_in(dir, [&](std::string_view name) { return name.ends_with(suffix); });
  }
  return names_in(dir, [&](std::string_view name) { return glob_match_component(pattern, name); });
}

}  // namespace quor
