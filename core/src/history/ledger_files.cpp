// The ledger's own files as history holds them (quor/history/ledger_files.hpp).
#include "quor/history/ledger_files.hpp"

#include <cstdio>
#include <vector>

#include "quor/utils/strings.hpp"

namespace quor::history {

const std::string_view kGitignore =
    "# Never recorded by quor's history: secret signing keys (public .pub keys\n"
    "# travel), plugins' private state, temporary files and the ledger's lock.\n"
    "/keys/id_*\n"
    "!/keys/id_*.pub\n"
    "/plugin_state/\n"
    ".*.tmp\n"
    "*.lock\n";

// Day logs merge session by session; signed timesheets and their metadata
// are never merged as text (a change on both sides stops the sync).
const std::string_view kGitattributes =
    "logs/*.toml merge=quor-log\n"
    "timesheets/** merge=binary -diff\n";

namespace {

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  for (size_t at = 0;;) {
    size_t slash = path.find('/', at);
    out.push_back(path.substr(at, slash == std::string_view::npos ? slash : slash - at));
    if (slash == std::string_view::npos) return out;
    at = slash + 1;
  }
}

// One name no tool reads as special: not empty, not hidden (".", "..",
// ".git" and friends), no control characters.
bool plain_name(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '/') return false;
  }
  return true;
}

bool ascii_digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool day_log_name(std::string_view path) {
  if (!path.starts_with("logs/") || !path.ends_with(".toml") || path.size() != 20) return false;
  std::string_view day = path.substr(5, 10);
  return ascii_digits(day.substr(0, 4)) && day[4] == '-' && ascii_digits(day.substr(5, 2)) &&
         day[7] == '-' && ascii_digits(day.substr(8, 2));
}

// "<folder>/<name><suffix>", the name one plain name.
bool named_in(std::string_view path, std::string_view folder, std::string_view suffix) {
  if (!path.starts_with(folder) || !path.ends_with(suffix)) return false;
  if (path.size() < folder.size() + suffix.size()) return false;
  return plain_name(path.substr(folder.size(), path.size() - folder.size() - suffix.size()));
}

// Every name below `folder`: at least one, at most `deepest`.
bool names_below(std::string_view path, std::string_view folder, size_t deepest) {
  if (!path.starts_with(folder)) return false;
  std::vector<std::string_view> names = components(path.substr(folder.size()));
  if (names.size() > deepest) return false;
  for (std::string_view name : names) {
    if (!plain_name(name)) return false;
  }
  return true;
}

bool ledger_path(std::string_view path) {
  if (invalid_utf8_at(path)) return false;
  return path == "config.toml" || path == "rates.toml" || day_log_name(path) ||
         named_in(path, "plans/", ".toml") || named_in(path, "remotes/", ".toml") ||
         names_below(path, "timesheets/", 2) ||
         // Public keys only: a secret key (keys/id_x) never travels.
         named_in(path, "keys/", ".pub") ||
         // Plugins run code: they are accepted here and wait for `quor trust`.
         names_below(path, "plugins/", std::string_view::npos);
}

std::string kind(uint32_t mode) {
  switch (mode) {
    case 0120000: return "a symbolic link";
    case 0100755: return "an executable file";
    case 0160000: return "a submodule";
    case 0040000: return "a folder";
    default: {
      char octal[16];
      std::snprintf(octal, sizeof octal, "%06o", static_cast<unsigned>(mode));
      return format("of mode {}", octal);
    }
  }
}

// The length of the UTF-8 sequence `lead` begins, 0 for no valid lead byte.
size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// How many bytes from `i` form a valid start of a sequence (all of it when
// valid); `whole` tells whether the sequence is complete and valid.
size_t valid_prefix(std::string_view text, size_t i, bool& whole) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  size_t length = sequence_length(lead);
  whole = false;
  if (length == 0) return 0;
  unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  size_t k = 1;
  for (; k < length && i + k < text.size(); ++k) {
    unsigned char b = byte(i + k);
    bool ok = k == 1 ? b >= low && b <= high : (b & 0xC0) == 0x80;
    if (!ok) return k;
  }
  whole = k == length;
  return k;
}

}  // namespace

bool compiled_python(std::string_view path) {
  for (std::string_view name : components(path)) {
    if (name == "__pycache__") return true;
  }
  return path.ends_with(".pyc") || path.ends_with(".pyo");
}

std::optional<std::string_view> exact_content(std::string_view path) {
  if (path == ".gitignore") return kGitignore;
  if (path == ".gitattributes") return kGitattributes;
  return std::nullopt;
}

std::optional<std::string> entry_refusal(uint32_t mode, std::string_view path) {
  std::string shown = shown_utf8(path);
  if (mode != 0100644) {
    return format("{} is {}, and the ledger holds plain files only", shown, kind(mode));
  }
  if (compiled_python(path)) {
    return format("{} is compiled Python, which each machine makes for itself", shown);
  }
  if (exact_content(path) || ledger_path(path)) return std::nullopt;
  return format("{} is not a file of the ledger", shown);
}

std::optional<size_t> invalid_utf8_at(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    bool whole = false;
    size_t length = valid_prefix(text, i, whole);
    if (!whole) return i;
    i += length;
  }
  return std::nullopt;
}

std::string shown_utf8(std::string_view text) {
  if (!invalid_utf8_at(text)) return std::string(text);
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool whole = false;
    size_t length = valid_prefix(text, i, whole);
    if (whole) {
      out.append(text.substr(i, length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += length == 0 ? 1 : length;
  }
  return out;
}

}  // namespace quor::history
