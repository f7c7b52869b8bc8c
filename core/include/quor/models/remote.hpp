// Remotes: configured plan sources ("remotes/{id}.toml"), each an instance
// of a Python plugin with its connection settings, default vocabulary and
// vocabulary mappings.
//
// A vocabulary mapping matches plan values (tracker names, roles, ...)
// against a pattern in RE2's syntax (linear time, so patterns from files are safe;
// named groups as "(?P<name>...)", leftmost-first search) and expands
// templates such as "{area|lowercase}" from the match. Two algorithms use
// them: apply_vocabulary_mappings rewrites a plan before it is stored, and
// generate_tracker_mappings tells the front end what each tracker implies.
// Values produced for hints and tracker mappings are qualified with the
// plan's source unless they already hold a colon. Remotes are plain values.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quor/models/plan.hpp"
#include "quor/utils/error.hpp"
#include "quor/utils/toml_table.hpp"

namespace quor {

enum class VocabularyType { Tracker, Role, Impact, Mode, Subject };

// "tracker", "role", "impact", "mode", "subject".
std::string_view vocabulary_type_name(VocabularyType type);
// Also accepts "objective" for Impact and "action" for Mode.
Result<VocabularyType> parse_vocabulary_type(std::string_view text);

struct RemoteVocabulary {
  std::vector<std::string> roles{};
  std::vector<std::string> impacts{};
  std::vector<std::string> modes{};
  std::vector<std::string> subjects{};

  friend bool operator==(const RemoteVocabulary&, const RemoteVocabulary&) = default;
};

// The named groups of one match that took part in it, by name.
using Captures = std::map<std::string, std::string, std::less<>>;

// What one successful match of a mapping produced.
struct MappingResult {
  std::optional<std::string> role{};
  std::optional<std::string> impact{};
  std::optional<std::string> mode{};
  std::optional<std::string> subject{};
  std::optional<std::vector<std::string>> trackers{};
  VocabularyType target_type{};

  friend bool operator==(const MappingResult&, const MappingResult&) = default;
};

// What picking a tracker implies for a session.
struct TrackerMapping {
  std::string tracker_id{};  // qualified
  std::string tracker_name{};
  std::string hint_title{};
  std::optional<std::string> role{};
  std::optional<std::string> impact{};
  std::optional<std::string> mode{};
  std::optional<std::string> subject{};

  friend bool operator==(const TrackerMapping&, const TrackerMapping&) = default;
};

// The text form of PLACEHOLDER_REGEX: "{name}" or "{name|filter|...}".
inline constexpr std::string_view PLACEHOLDER_REGEX = R"(\{([^}|]+)(\|[^}]+)?\})";

struct VocabularyMapping {
  VocabularyType source_type{};
  VocabularyType target_type{};
  std::string pattern{};
  std::optional<std::string> role{};
  std::optional<std::string> impact{};
  std::optional<std::string> mode{};
  std::optional<std::string> subject{};
  std::optional<std::string> title{};
  std::optional<std::vector<std::string>> trackers{};

  // Fails when the template for `target_type` is missing, or when the
  // target is Tracker ("Cannot map to tracker (trackers are source data
  // only)").
  Status validate() const;

  // `pattern` compiled; "Invalid regex pattern '{}': {}" otherwise.
  Result<std::unique_ptr<Regex>> regex() const;

  // Compiles the pattern and searches `text`: nothing when it does not
  // match, else the expanded role, impact, mode, subject and tracker
  // templates (the first expansion error is returned).
  Result<std::optional<MappingResult>> try_match(std::string_view text,
                                                 std::string_view source_id) const;
  // As try_match, with `pattern` already compiled as `regex` (callers that
  // try many values compile once).
  Result<std::optional<MappingResult>> try_match(const Regex& regex, std::string_view text,
                                                 std::string_view source_id) const;

  // Expands the placeholders of `template_text`: "original" gives
  // `original`, "source_id" gives `source_id`, other names the capture of
  // that name ("Capture group '{}' not found" when absent); filters trim,
  // lowercase, uppercase and slugify apply left to right ("Unknown filter:
  // {}" otherwise). Text that is not a placeholder is copied.
  static Result<std::string> apply_template(std::string_view template_text,
                                            const Captures& captures, std::string_view original,
                                            std::string_view source_id);

  friend bool operator==(const VocabularyMapping&, const VocabularyMapping&) = default;
};

// The named groups of `regex` that took part in a match of it in `text`;
// nothing when it does not match anywhere in `text`.
std::optional<Captures> search_captures(const Regex& regex, std::string_view text);

struct Remote {
  std::string id{};
  std::string plugin{};        // plugin directory name
  TomlTable connection{};      // handed to the plugin unchanged
  RemoteVocabulary vocabulary{};
  std::vector<VocabularyMapping> vocabulary_mapping{};

  // Reads a remote definition; mappings are not validated here.
  static Result<Remote> from_toml(std::string_view text);

  // `plan` rewritten through the mappings, as stored: every mapping is
  // validated first; matched values are appended to the target lists
  // without repeats, and each matched tracker gets a hint unless one
  // already lists it. `plan` itself is never changed; no partial result.
  Result<Plan> apply_vocabulary_mappings(const Plan& plan) const;

  // One entry per tracker matched by a tracker-sourced mapping that has at
  // least one of the role, impact, mode, subject templates.
  Result<std::vector<TrackerMapping>> generate_tracker_mappings(const Plan& plan) const;

  friend bool operator==(const Remote& a, const Remote& b) {
    return a.id == b.id && a.plugin == b.plugin && a.connection == b.connection &&
           a.vocabulary == b.vocabulary && a.vocabulary_mapping == b.vocabulary_mapping;
  }
};

}  // namespace quor
