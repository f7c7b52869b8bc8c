// The strict configuration reader (history/config_text.hpp). A line is a
// section header, a `key = value`, a comment or blank; a value is taken
// only when it needs no unquoting: no quote, backslash or comment sign in it.
#include "history/config_text.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

namespace quor::history {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && (is_blank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-'; }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// "[name]" or `[name "sub"]` as "name" or "name.sub"; none for anything
// else: the old "[name.sub]" form, escapes in the subsection, text after it.
std::optional<std::string> section_header(std::string_view line) {
  if (line.size() < 3 || line.front() != '[' || line.back() != ']') return std::nullopt;
  std::string_view inside = line.substr(1, line.size() - 2);
  size_t end = 0;
  while (end < inside.size() && name_char(inside[end])) ++end;
  if (end == 0) return std::nullopt;
  std::string name = lowered(inside.substr(0, end));
  std::string_view rest = inside.substr(end);
  if (rest.empty()) return name;
  if (rest.size() < 3 || rest[0] != ' ' || rest[1] != '"' || rest.back() != '"') {
    return std::nullopt;
  }
  std::string_view sub = rest.substr(2, rest.size() - 3);
  for (char c : sub) {
    if (c == '"' || c == '\\' || c == '\n' || c == '\0') return std::nullopt;
  }
  return name + "." + std::string(sub);
}

}  // namespace

std::optional<std::vector<ConfigEntry>> read_config_text(std::string_view text) {
  std::vector<ConfigEntry> entries;
  std::optional<std::string> section;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // git skips a UTF-8 mark
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      section = section_header(line);
      if (!section) return std::nullopt;
      // Includes bring other files, and neither they nor the conditions
      // are read here.
      if (*section == "include" || section->starts_with("include.") ||
          section->starts_with("includeif.")) {
        return std::nullopt;
      }
      continue;
    }
    size_t equals = line.find('=');
    if (!section || equals == std::string_view::npos) return std::nullopt;
    std::string_view key = trimmed(line.substr(0, equals));
    std::string_view value = trimmed(line.substr(equals + 1));
    if (key.empty() || !std::isalpha(static_cast<unsigned char>(key.front()))) return std::nullopt;
    for (char c : key) {
      if (!name_char(c)) return std::nullopt;
    }
    for (char c : value) {
      // git turns a tab inside a value into a blank; such values go to libgit2.
      bool plain = static_cast<unsigned char>(c) >= 0x20 && c != 0x7F;
      if (!plain || c == '"' || c == '\\' || c == '#' || c == ';') return std::nullopt;
    }
    entries.emplace_back(*section + "." + lowered(key), std::string(value));
  }
  return entries;
}

std::optional<std::vector<ConfigEntry>> read_config_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::vector<ConfigEntry>{};
  std::string text;
  char buffer[8192];
  ssize_t got = 0;
  while ((got = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return std::nullopt;  // a folder, or unreadable midway: libgit2 says what
    }
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  if (text.find('\0') != std::string::npos) return std::nullopt;
  return read_config_text(text);
}

std::optional<std::string> config_value(const std::vector<ConfigEntry>& entries,
                                        std::string_view key) {
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    if (entry->first == key) return entry->second;
  }
  return std::nullopt;
}

std::optional<bool> config_bool(std::string_view value) {
  std::string word = lowered(value);
  if (word == "true" || word == "yes" || word == "on" || word == "1") return true;
  if (word == "false" || word == "no" || word == "off" || word == "0" || word.empty()) return false;
  return std::nullopt;
}

}  // namespace quor::history
