/*
 * Reads a remote's settings from TOML and applies its vocabulary mappings to plans.
 * `Remote::from_toml` reads the required id and plugin, an optional connection table, the remote's
 * vocabulary lists and a list of mappings. `apply_vocabulary_mappings` validates every mapping,
 * then runs each one over candidates from the input plan: matched target values are appended to a
 * copy of the plan without duplicates, and matched trackers also get a hint.
 * `generate_tracker_mappings` instead turns each tracker-sourced mapping into one record per
 * matching tracker, with its templates expanded.
 */
#include "quor/models/remote.hpp"

#include <algorithm>

#include "models/vocabulary_mapping.hpp"
#include "quor/detail/toml_table_access.hpp"
#include "quor/utils/strings.hpp"
#include "quor/models/session_fields.hpp"
#include "utils/toml_fields.hpp"
#include "utils/toml_reader.hpp"

namespace quor {
namespace {

Result<RemoteVocabulary> read_vocabulary(const toml::node* node) {
  RemoteVocabulary vocabulary;
  // An absent `vocabulary` table gives an empty vocabulary instead of an error.
  if (node == nullptr) return vocabulary;
  if (!node->is_table()) return fail(invalid_type(*node, "struct RemoteVocabulary"));
  const auto& table = *node->as_table();
  vocabulary.roles = QUOR_TRY(optional_string_list(table.get("roles")));
  // Impacts may also be written under `objectives`, and modes under `actions`.
  vocabulary.impacts =
      QUOR_TRY(optional_string_list(QUOR_TRY(aliased_field(table, "impacts", "objectives"))));
  vocabulary.modes =
      QUOR_TRY(optional_string_list(QUOR_TRY(aliased_field(table, "modes", "actions"))));
  vocabulary.subjects = QUOR_TRY(optional_string_list(table.get("subjects")));
  return vocabulary;
}

Result<std::vector<VocabularyMapping>> read_mappings(const toml::node* node) {
  std::vector<VocabularyMapping> mappings;
  if (node == nullptr) return mappings;
  if (!node->is_array()) return fail(invalid_type(*node, "a sequence"));
  for (const auto& item : *node->as_array()) {
    if (!item.is_table()) return fail(invalid_type(item, "struct VocabularyMapping"));
    mappings.push_back(QUOR_TRY(vocabulary_mapping_from_table(*item.as_table())));
  }
  return mappings;
}

// The plan's trackers sorted by id, so that results do not depend on the
// map's iteration order.
std::vector<std::pair<std::string, std::string>> sorted_trackers(const Plan& plan) {
  // Pairs are sorted by id first, then by name.
  std::vector<std::pair<std::string, std::string>> out(plan.trackers.begin(),
                                                       plan.trackers.end());
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<std::string> qualify_if_bare(std::string_view source,
                                           const std::optional<std::string>& value) {
  // A value that already contains `:` is kept as it is. A bare value `x` with source `s` becomes
  // `s:x`, and an absent value stays absent.
  if (!value || value->find(':') != std::string::npos) return value;
  return qualify(source, *value);
}

// Trackers are a map in the plan, not a list, so asking for their values throws.
const std::vector<std::string>& values_of(const Plan& plan, VocabularyType type) {
  switch (type) {
    case VocabularyType::Role: return plan.roles;
    case VocabularyType::Impact: return plan.impacts;
    case VocabularyType::Mode: return plan.modes;
    case VocabularyType::Subject: return plan.subjects;
    case VocabularyType::Tracker: break;
  }
  throw InternalFailure("tracker values are not a plan list");
}

std::vector<std::string>& values_of(Plan& plan, VocabularyType type) {
  // The `const_cast` only removes the const added by `std::as_const`, because `plan` itself is not
  // const here.
  return const_cast<std::vector<std::string>&>(values_of(std::as_const(plan), type));
}

const std::optional<std::string>& target_value(const MappingResult& result) {
  switch (result.target_type) {
    case VocabularyType::Role: return result.role;
    case VocabularyType::Impact: return result.impact;
    case VocabularyType::Mode: return result.mode;
    case VocabularyType::Subject: return result.subject;
    case VocabularyType::Tracker: break;
  }
  // Trackers are never a mapping target, so this throw is reached only if a mapping that failed
  // `validate` gets this far.
  throw InternalFailure("a validated mapping has no tracker target");
}

// One value the mapping is tried on: its text and its qualified id.
struct Candidate {
  // The text the mapping's regex is run against: a tracker's name, or a plain list value.
  std::string text;
  // The qualified id: a tracker's id, or the list value itself, prefixed with the plan's source.
  std::string source_id;
  bool is_tracker;
};

std::vector<Candidate> candidates(const Plan& plan, VocabularyType type) {
  std::vector<Candidate> out;
  // A tracker is matched by its name but identified by its id. For example, tracker id `7` named
  // `Ops` in source `s` gives text `Ops` and id `s:7`.
  if (type == VocabularyType::Tracker) {
    for (const auto& [id, name] : sorted_trackers(plan)) {
      out.push_back({name, qualify(plan.source, id), true});
    }
    return out;
  }
  for (const auto& value : values_of(plan, type)) {
    out.push_back({value, qualify(plan.source, value), false});
  }
  return out;
}

// The tracker id must equal an entry in some hint's `trackers` list exactly.
bool has_hint_for(const Plan& plan, std::string_view tracker_id) {
  return std::any_of(plan.hints.begin(), plan.hints.end(), [&](const SessionHint& hint) {
    return std::find(hint.trackers.begin(), hint.trackers.end(), tracker_id) !=
           hint.trackers.end();
  });
}

// The hint title for a matched tracker: its name, or the expanded `title`.
Result<std::string> hint_title(const VocabularyMapping& mapping, const Regex& regex,
                               std::string_view name, std::string_view source_id) {
  // Without a title template, the hint is titled with the tracker's name.
  if (!mapping.title) return std::string(name);
  // The captures are taken again from the name to fill the template. The name has already matched,
  // so a failure here is an internal error.
  auto captures = search_captures(regex, name);
  if (!captures) throw InternalFailure("a matched tracker name no longer matches");
  return VocabularyMapping::apply_template(*mapping.title, *captures, name, source_id);
}

// Adds the hint for a matched tracker unless one already lists it.
Status add_hint(Plan& result, const VocabularyMapping& mapping, const Regex& regex,
                const Candidate& item, const MappingResult& match) {
  // Target values are qualified with the result plan's source before the hint is stored.
  SessionHint hint{.role = qualify_if_bare(result.source, match.role),
                   .impact = qualify_if_bare(result.source, match.impact),
                   .mode = qualify_if_bare(result.source, match.mode),
                   .subject = qualify_if_bare(result.source, match.subject),
                   .trackers = {item.source_id}};
  // A hint that already lists this tracker, from the input plan or from an earlier mapping, wins.
  // In that case no title is computed.
  if (has_hint_for(result, item.source_id)) return {};
  hint.title = QUOR_TRY(hint_title(mapping, regex, item.text, item.source_id));
  result.hints.push_back(std::move(hint));
  return {};
}

Status apply_mapping(const Plan& input, Plan& result, const VocabularyMapping& mapping) {
  // The regex is compiled lazily, only once a candidate exists, and is then reused for every
  // remaining candidate.
  std::unique_ptr<Regex> regex;
  // Candidates come from `input`, not `result`, so values added by one mapping are never matched
  // by another.
  for (const auto& item : candidates(input, mapping.source_type)) {
    if (!regex) regex = QUOR_TRY(mapping.regex());
    auto match = QUOR_TRY(mapping.try_match(*regex, item.text, item.source_id));
    if (!match) continue;
    if (item.is_tracker) QUOR_TRY_STATUS(add_hint(result, mapping, *regex, item, *match));
    // The match carries its target value, and this dereference relies on that value being present.
    const std::string& value = *target_value(*match);
    auto& list = values_of(result, match->target_type);
    // Each value is added once. For example, two tracker names that map to the same role add that
    // role only once.
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
  }
  return {};
}

Result<std::optional<TrackerMapping>> map_tracker(const Plan& plan,
                                                  const VocabularyMapping& mapping,
                                                  const Regex& regex, const std::string& id,
                                                  const std::string& name) {
  // A mapping with no role, impact, mode or subject template yields no record, even when it has a
  // title.
  if (!mapping.role && !mapping.impact && !mapping.mode && !mapping.subject) {
    return std::optional<TrackerMapping>();
  }
  auto captures = search_captures(regex, name);
  // A tracker whose name does not match the regex yields no record.
  if (!captures) return std::optional<TrackerMapping>();
  TrackerMapping out{.tracker_id = qualify(plan.source, id), .tracker_name = name};
  // Each template present is expanded with the name's captures, and the result is qualified if
  // bare. An absent template stays absent.
  auto expand = [&](const std::optional<std::string>& templ) -> Result<std::optional<std::string>> {
    if (!templ) return std::optional<std::string>();
    auto value = QUOR_TRY(VocabularyMapping::apply_template(*templ, *captures, name, out.tracker_id));
    return qualify_if_bare(plan.source, value);
  };
  out.role = QUOR_TRY(expand(mapping.role));
  out.impact = QUOR_TRY(expand(mapping.impact));
  out.mode = QUOR_TRY(expand(mapping.mode));
  out.subject = QUOR_TRY(expand(mapping.subject));
  // The hint title follows the same rule as `hint_title`: the expanded title template, or else the
  // tracker's name.
  out.hint_title = mapping.title ? QUOR_TRY(VocabularyMapping::apply_template(
                                       *mapping.title, *captures, name, out.tracker_id))
                                 : name;
  return std::optional<TrackerMapping>(std::move(out));
}

}  // namespace

std::string_view vocabulary_type_name(VocabularyType type) {
  switch (type) {
    case VocabularyType::Tracker: return "tracker";
    case VocabularyType::Role: return "role";
    case VocabularyType::Impact: return "impact";
    case VocabularyType::Mode: return "mode";
    case VocabularyType::Subject: return "subject";
  }
  throw InternalFailure("unknown VocabularyType");
}

Result<VocabularyType> parse_vocabulary_type(std::string_view text) {
  if (text == "tracker") return VocabularyType::Tracker;
  if (text == "role") return VocabularyType::Role;
  // Impact and mode are recognised under their aliases through `aliased_field_of`. Tracker, role
  // and subject must match exactly.
  auto field = aliased_field_of(text);
  if (field == kImpactKeys.name) return VocabularyType::Impact;
  if (field == kModeKeys.name) return VocabularyType::Mode;
  if (text == "subject") return VocabularyType::Subject;
  return fail(ErrorCode::invalid_input, format(
      "unknown variant `{}`, expected one of `tracker`, `role`, `impact`, `mode`, `subject`",
      text));
}

Result<Remote> Remote::from_toml(std::string_view text) {
  toml::table table = QUOR_TRY(parse_toml(text));
  Remote remote;
  // `id` and `plugin` are required, and a missing one fails the whole read.
  remote.id = QUOR_TRY(required_string(table, "id"));
  remote.plugin = QUOR_TRY(required_string(table, "plugin"));
  if (const toml::node* connection = table.get("connection")) {
    if (!connection->is_table()) return fail(invalid_type(*connection, "a map"));
    // The connection must be a table and is stored whole; any other type is an error.
    remote.connection = detail::to_toml_table(*connection->as_table());
  }
  remote.vocabulary = QUOR_TRY(read_vocabulary(table.get("vocabulary")));
  remote.vocabulary_mapping = QUOR_TRY(read_mappings(table.get("vocabulary_mapping")));
  return remote;
}

Result<Plan> Remote::apply_vocabulary_mappings(const Plan& plan) const {
  Plan result = plan;
  // Every mapping is validated before any is applied, so one invalid mapping fails the call with
  // no partial result.
  for (const auto& mapping : vocabulary_mapping) QUOR_TRY_STATUS(mapping.validate());
  for (const auto& mapping : vocabulary_mapping) {
    QUOR_TRY_STATUS(apply_mapping(plan, result, mapping));
  }
  return result;
}

Result<std::vector<TrackerMapping>> Remote::generate_tracker_mappings(const Plan& plan) const {
  std::vector<TrackerMapping> out;
  // Trackers are sorted once, so records come ordered by mapping, then by tracker id. A tracker
  // can appear once for each tracker mapping that matches it.
  const auto trackers = sorted_trackers(plan);
  for (const auto& mapping : vocabulary_mapping) {
    if (mapping.source_type != VocabularyType::Tracker) continue;
    auto regex = QUOR_TRY(mapping.regex());
    for (const auto& [id, name] : trackers) {
      auto entry = QUOR_TRY(map_tracker(plan, mapping, *regex, id, name));
      if (entry) out.push_back(std::move(*entry));
    }
  }
  return out;
}

}  // namespace quor
