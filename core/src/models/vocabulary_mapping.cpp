// One vocabulary mapping: checking it, compiling its pattern, and expanding
// its templates against a match.
#include "models/vocabulary_mapping.hpp"
#include "quor/utils/case_map.hpp"
#include "quor/utils/slug.hpp"
#include "quor/utils/strings.hpp"
#include "quor/utils/white_space.hpp"
#include "quor/models/session_fields.hpp"
#include "utils/toml_fields.hpp"
#include "utils/toml_reader.hpp"

namespace quor {
namespace {

// The pattern is compiled once, on first use, and the pointer is never freed, so it lasts for the
// whole process. A pattern that fails to compile throws InternalFailure instead of returning an
// error, because no template can be expanded without it.
const Regex& placeholder_regex() {
  static const Regex* regex = [] {
    auto* compiled = new Regex(PLACEHOLDER_REGEX);
    if (!compiled->ok()) throw InternalFailure("PLACEHOLDER_REGEX does not compile");
    return compiled;
  }();
  return *regex;
}

// A filter name must equal one of these four exactly, and the caller trims it first. Any other
// name ends the whole expansion with invalid_input.
Result<std::string> apply_filter(std::string_view filter, std::string value) {
  if (filter == "trim") return std::string(trim_unicode(value));
  if (filter == "lowercase") return to_lower_unicode(value);
  if (filter == "uppercase") return to_upper_unicode(value);
  if (filter == "slugify") return slugify(value);
  return fail(ErrorCode::invalid_input, format("Unknown filter: {}", filter));
}

// Applies the filter list of a placeholder ("|trim|lowercase") in order.
Result<std::string> apply_filters(std::string_view filters, std::string value) {
  // Leading bars are dropped, so "|trim|lowercase" and "trim|lowercase" give the same list. When
  // the string holds only bars, find_first_not_of gives npos, and min clamps that to the size so
  // the view is emptied rather than overrun.
  filters.remove_prefix(std::min(filters.find_first_not_of('|'), filters.size()));
  while (true) {
    size_t bar = filters.find('|');
    // Each segment is trimmed before the lookup, so spaces around names are allowed. The value is
    // moved through the filters in order, and the first unknown name stops the chain. For example,
    // "|trim|uppercase" turns " ab " into "ab" and then "AB".
    value = QUOR_TRY(apply_filter(trim_unicode(filters.substr(0, bar)), std::move(value)));
    // The last segment is the one with no bar after it. A trailing bar therefore leaves an empty
    // last name, which fails as an unknown filter.
    if (bar == std::string_view::npos) return value;
    filters.remove_prefix(bar + 1);
  }
}

// "original" and "source_id" are checked before the captures, so a capture group with either name
// can never be reached. Any other name must be a group that took part in the match.
Result<std::string> resolve(std::string_view name, const Captures& captures,
                            std::string_view original, std::string_view source_id) {
  if (name == "original") return std::string(original);
  if (name == "source_id") return std::string(source_id);
  auto found = captures.find(name);
  if (found == captures.end()) {
    return fail(ErrorCode::invalid_input, format("Capture group '{}' not found", name));
  }
  return found->second;
}

Result<std::optional<std::string>> expand_optional(const std::optional<std::string>& templ,
                                                   const Captures& captures,
                                                   std::string_view original,
                                                   std::string_view source_id) {
  // An absent template stays absent without error; a present one is expanded, and its errors are
  // passed up.
  if (!templ) return std::optional<std::string>();
  return std::optional<std::string>(
      QUOR_TRY(VocabularyMapping::apply_template(*templ, captures, original, source_id)));
}

}  // namespace

// The groups vector gets group_count plus one slots, because slot 0 holds the whole match. Named
// groups that did not take part in the match have null data and are left out of the map. resolve
// then reports them as not found, instead of expanding them to empty text.
std::optional<Captures> search_captures(const Regex& regex, std::string_view text) {
  std::vector<std::string_view> groups(static_cast<size_t>(regex.group_count()) + 1);
  if (!regex.search(text, groups)) return std::nullopt;
  Captures captures;
  for (const auto& [name, index] : regex.named_groups()) {
    const auto& group = groups[static_cast<size_t>(index)];
    if (group.data() != nullptr) captures.emplace(name, std::string(group.data(), group.size()));
  }
  return captures;
}

// Only the field that target_type needs is checked. Fields for the other types may also be set and
// are not rejected. A Tracker target always fails.
Status VocabularyMapping::validate() const {
  switch (target_type) {
    case VocabularyType::Role:
      if (!role) return fail(ErrorCode::invalid_input, "Role mapping requires 'role' field");
      break;
    case VocabularyType::Impact:
      if (!impact) return fail(ErrorCode::invalid_input, "Impact mapping requires 'impact' field");
      break;
    case VocabularyType::Mode:
      if (!mode) return fail(ErrorCode::invalid_input, "Mode mapping requires 'mode' field");
      break;
    case VocabularyType::Subject:
      if (!subject) {
        return fail(ErrorCode::invalid_input, "Subject mapping requires 'subject' field");
      }
      break;
    case VocabularyType::Tracker:
      return fail(ErrorCode::invalid_input,
                  "Cannot map to tracker (trackers are source data only)");
  }
  return {};
}

Result<std::unique_ptr<Regex>> VocabularyMapping::regex() const {
  // A new Regex is compiled on every call and belongs to the caller. Code that matches many texts
  // can compile once and use the overload that takes a Regex.
  auto compiled = std::make_unique<Regex>(pattern);
  if (!compiled->ok()) {
    return fail(ErrorCode::invalid_input,
                format("Invalid regex pattern '{}': {}", pattern, compiled->error()));
  }
  return compiled;
}

Result<std::optional<MappingResult>> VocabularyMapping::try_match(
    std::string_view text, std::string_view source_id) const {
  // The pattern is compiled for this call only, and a bad pattern is returned as the error.
  auto compiled = QUOR_TRY(regex());
  return try_match(*compiled, text, source_id);
}

Result<std::optional<MappingResult>> VocabularyMapping::try_match(
    const Regex& compiled, std::string_view text, std::string_view source_id) const {
  // No match is not an error and gives an empty optional. A match whose templates cannot be
  // expanded is an error.
  auto captures = search_captures(compiled, text);
  if (!captures) return std::optional<MappingResult>();
  MappingResult result{.target_type = target_type};
  // Every template that is present is expanded, not only the one for target_type, and the first
  // failure ends the whole match.
  result.role = QUOR_TRY(expand_optional(role, *captures, text, source_id));
  result.impact = QUOR_TRY(expand_optional(impact, *captures, text, source_id));
  result.mode = QUOR_TRY(expand_optional(mode, *captures, text, source_id));
  result.subject = QUOR_TRY(expand_optional(subject, *captures, text, source_id));
  // trackers stays unset when the mapping lists none. When the mapping has a list, the result gets
  // one expanded entry per template, in order, even if the list is empty.
  if (trackers) {
    result.trackers.emplace();
    for (const auto& templ : *trackers) {
      result.trackers->push_back(QUOR_TRY(apply_template(templ, *captures, text, source_id)));
    }
  }
  return std::optional<MappingResult>(std::move(result));
}

Result<std::string> VocabularyMapping::apply_template(std::string_view template_text,
                                                      const Captures& captures,
                                                      std::string_view original,
                                                      std::string_view source_id) {
  // The template is scanned left to right. The text before each placeholder is copied, the
  // resolved and filtered value is appended, and the search goes on after the placeholder. Values
  // that were put in are never scanned again, so placeholder-like text inside a capture comes out
  // literally.
  const Regex& placeholder = placeholder_regex();
  std::string out;
  std::string_view rest = template_text;
  // Slot 0 is the whole placeholder, slot 1 its name, and slot 2 its filter list; slot 2 has null
  // data when the placeholder has no filters.
  std::string_view groups[3];
  while (placeholder.search(rest, groups)) {
    // This is the offset of the placeholder inside rest, which is how much literal text comes
    // before it.
    size_t start = static_cast<size_t>(groups[0].data() - rest.data());
    out += rest.substr(0, start);
    std::string_view name(groups[1].data(), groups[1].size());
    std::string value = QUOR_TRY(resolve(name, captures, original, source_id));
    if (groups[2].data() != nullptr) {
      std::string_view filters(groups[2].data(), groups[2].size());
      value = QUOR_TRY(apply_filters(filters, std::move(value)));
    }
    out += value;
    // Both the copied text and the placeholder are dropped, so the next search starts just after
    // this placeholder.
    rest.remove_prefix(start + groups[0].size());
  }
  // This adds the text after the last placeholder, or the whole template when it has no
  // placeholders.
  out += rest;
  return out;
}

Result<VocabularyMapping> vocabulary_mapping_from_table(const toml::table& table) {
  // source_type, target_type and pattern are required: if any is missing or cannot be parsed, the
  // whole table fails. impact and mode are accepted under their name or their alias.
  auto type_field = [&](std::string_view key) -> Result<VocabularyType> {
    return parse_vocabulary_type(QUOR_TRY(required_string(table, key)));
  };
  VocabularyMapping mapping{
      .source_type = QUOR_TRY(type_field("source_type")),
      .target_type = QUOR_TRY(type_field("target_type")),
      .pattern = QUOR_TRY(required_string(table, "pattern")),
  };
  mapping.role = QUOR_TRY(optional_string(table, "role"));
  mapping.impact = QUOR_TRY(
      optional_string_node(QUOR_TRY(aliased_field(table, kImpactKeys.name, kImpactKeys.alias))));
  mapping.mode = QUOR_TRY(
      optional_string_node(QUOR_TRY(aliased_field(table, kModeKeys.name, kModeKeys.alias))));
  mapping.subject = QUOR_TRY(optional_string(table, "subject"));
  mapping.title = QUOR_TRY(optional_string(table, "title"));
  // An absent "trackers" key leaves the list unset. A present one must read as a list of strings,
  // or the table fails.
  if (const toml::node* list = table.get("trackers")) {
    mapping.trackers = QUOR_TRY(read_string_list(*list));
  }
  return mapping;
}

}  // namespace quor
