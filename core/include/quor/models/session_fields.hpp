// The keys of a session: the text fields, the older names three of them are
// also read under ("alias" for title, "objective" for impact, "action" for
// mode), and the two keys that are not text. Every reader of a session (the
// log file's readers, the dictionary and JSON forms, the filters, the
// vocabulary mappings and the command's checks) looks its keys up here.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quor {

// A text field and the older name it is read under when its own key is absent.
struct AliasedField {
  std::string_view name;
  std::string_view alias;
};
inline constexpr AliasedField kTitleKeys{"title", "alias"};
inline constexpr AliasedField kImpactKeys{"impact", "objective"};
inline constexpr AliasedField kModeKeys{"mode", "action"};
inline constexpr std::array<AliasedField, 3> kAliasedFields{kTitleKeys, kImpactKeys, kModeKeys};

// Every key of a session table whose value is text, older names excluded.
inline constexpr std::array<std::string_view, 9> kSessionTextKeys{
    "start", "end", "title", "role", "impact", "mode", "subject", "note", "reflection"};
inline constexpr std::string_view kTrackersKey = "trackers";          // text or a list of text
inline constexpr std::string_view kReflectionScoreKey = "reflection_score";  // a whole number

// The field an older name stands for ("objective" -> "impact"), or nullopt.
constexpr std::optional<std::string_view> field_of_alias(std::string_view key) {
  for (const auto& f : kAliasedFields) {
    if (f.alias == key) return f.name;
  }
  return std::nullopt;
}

// The field a name or an older name stands for, or nullopt for neither.
constexpr std::optional<std::string_view> aliased_field_of(std::string_view key) {
  for (const auto& f : kAliasedFields) {
    if (f.name == key || f.alias == key) return f.name;
  }
  return std::nullopt;
}

// Whether `key` is a session text key (older names excluded).
constexpr bool is_session_text_key(std::string_view key) {
  for (auto k : kSessionTextKeys) {
    if (k == key) return true;
  }
  return false;
}

}  // namespace quor
