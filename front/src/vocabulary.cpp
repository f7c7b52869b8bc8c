/*
 * Turns the values typed for a start (role, subject, mode, impact, trackers) into the known values
 * they stand for, and warns when a title looks like a typo of a hint's title. Known values may
 * carry a source before a colon, as in "a:dev", so a bare "dev" can match several; resolve_values
 * first collects the sources that other values name unambiguously and uses them to choose among
 * such matches. A value still matching none or several is refused, unless force keeps it as typed.
 */
#include "quor/front/vocabulary.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <variant>

#include "quor/front/close_matches.hpp"
#include "quor/front/texts.hpp"
#include "quor/models/report_groups.hpp"
#include "quor/utils/case_map.hpp"
#include "quor/utils/python_text.hpp"

namespace quor::front {

namespace {

// How close a title must be to a hint's to be taken for a typo of it.
constexpr double kHintCutoff = 0.6;

// Short local names for the public helpers, used by the code below.
std::string bare(const std::string& value) { return bare_value(value); }
std::optional<std::string> source(const std::string& value) { return value_source(value); }
std::vector<std::string> candidates(const std::string& value,
                                    const std::vector<std::string>& known) {
  return value_candidates(value, known);
}

// Points at one typed field and its known list, so a single loop can resolve role, subject, mode
// and impact and write each result back in place.
struct Field {
  const char* kind;
  std::optional<std::string>* value;
  const std::vector<std::string>* known;
};

}  // namespace

// The text after the first colon, or the whole value: "a:dev" gives "dev", and "a:b:c" gives
// "b:c".
std::string bare_value(const std::string& value) {
  auto colon = value.find(':');
  return colon == std::string::npos ? value : value.substr(colon + 1);
}

std::optional<std::string> value_source(const std::string& value) {
  auto colon = value.find(':');
  if (colon == std::string::npos) return std::nullopt;
  return value.substr(0, colon);
}

// An empty known list, or an exact match, accepts the value as typed. Otherwise every known value
// whose bare part equals it is returned, sorted: "dev" against {"b:dev", "a:dev", "c:x"} gives
// {"a:dev", "b:dev"}. No match at all gives an empty list.
std::vector<std::string> value_candidates(const std::string& value,
                                          const std::vector<std::string>& known) {
  if (known.empty() || std::find(known.begin(), known.end(), value) != known.end()) return {value};
  std::vector<std::string> found;
  for (const auto& item : known) {
    if (bare_value(item) == value) found.push_back(item);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Lower case is full Unicode lower-casing, not folding: "STRASSE" is not "straße".
std::vector<std::string> value_suggestions(const std::string& value,
                                           const std::vector<std::string>& known) {
  // Each distinct known value is offered under its lowered whole form and its lowered bare form.
  // Because the list is sorted, when two values lower to the same form, the first in sort order
  // keeps it. Up to six close forms map back to their values, repeats are dropped, and at most
  // three are kept.
  std::vector<std::string> sorted = known;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::map<std::string, std::string> by_form;
  std::vector<std::string> forms;
  for (const auto& item : sorted) {
    for (const auto& form : {to_lower_unicode(item), to_lower_unicode(bare(item))}) {
      if (by_form.emplace(form, item).second) forms.push_back(form);
    }
  }
  std::vector<std::string> found;
  for (const auto& form : close_matches(to_lower_unicode(value), forms, 6, 0.6)) {
    const std::string& item = by_form[form];
    if (std::find(found.begin(), found.end(), item) == found.end()) found.push_back(item);
  }
  if (found.size() > 3) found.resize(3);
  return found;
}

namespace {

// Several candidates give the same ambiguity text in both message slots. Otherwise the first slot
// lists suggestions and the second is the unknown-value text without them.
CheckOutcome refusal(const char* kind, const std::string& value,
                     const std::vector<std::string>& known) {
  auto matches = candidates(value, known);
  if (matches.size() > 1) {
    std::string message = ambiguous_value_error(kind, value, matches);
    return {Checked::refused, message, message};
  }
  return {Checked::refused, unknown_value_error(kind, value, value_suggestions(value, known)),
          unknown_value_error(kind, value, {}, false)};
}

// The value `value` stands for, or the outcome that stops the start.
std::variant<std::string, CheckOutcome> resolve(const char* kind, const std::string& value,
                                                const std::vector<std::string>& known, bool force,
                                                const std::set<std::string>& named) {
  // When several values match, only those whose source was named elsewhere are kept. If that
  // leaves none, all matches stand, and the value is then refused or forced rather than guessed.
  auto matches = candidates(value, known);
  if (matches.size() > 1) {
    std::vector<std::string> chosen;
    for (const auto& m : matches) {
      auto s = source(m);
      if (s && named.count(*s)) chosen.push_back(m);
    }
    if (!chosen.empty()) matches = chosen;
  }
  if (matches.size() == 1) return matches.front();
  if (force) return value;
  return refusal(kind, value, known);
}

// The sources of all known values and tracker ids, repeats kept; it is used only to test
// membership.
std::vector<std::string> sources_of(const StartData& data) {
  std::vector<std::string> out;
  auto add = [&out](const std::string& v) {
    if (auto s = source(v)) out.push_back(*s);
  };
  for (const auto* list : {&data.roles, &data.subjects, &data.modes, &data.impacts}) {
    std::for_each(list->begin(), list->end(), add);
  }
  for (const auto& [id, _] : data.trackers) add(id);
  return out;
}

}  // namespace

// Only the first hint whose case-folded title equals the typed one is used. It fills fields still
// unset, and supplies trackers only when none were typed, so values the user gave always win.
void apply_hint(StartValues& values, const std::vector<SessionHint>& hints) {
  if (!values.title || values.title->empty() || hints.empty()) return;
  std::string title = fold_case_unicode(*values.title);
  for (const auto& hint : hints) {
    if (fold_case_unicode(hint.title) != title) continue;
    auto fill = [](std::optional<std::string>& field, const std::optional<std::string>& from) {
      if (!field && from) field = from;
    };
    fill(values.role, hint.role);
    fill(values.subject, hint.subject);
    fill(values.mode, hint.mode);
    fill(values.impact, hint.impact);
    if (values.trackers.empty()) values.trackers = hint.trackers;
    return;
  }
}

// Roles from the configuration are appended after the data's roles, and trackers are known by
// their ids.
KnownValues known_values(const StartData& data, const std::vector<std::string>& config_roles) {
  KnownValues known{data.roles, data.subjects, data.modes, data.impacts, {}};
  known.roles.insert(known.roles.end(), config_roles.begin(), config_roles.end());
  for (const auto& [id, _] : data.trackers) known.trackers.push_back(id);
  return known;
}

CheckOutcome check_values(StartValues& values, const StartData& data,
                          const std::vector<std::string>& config_roles, bool force) {
  return resolve_values(values, known_values(data, config_roles), force);
}

// A value matching several used values is an error. A value with no match is kept as typed, so a
// filter may name a value no log holds yet.
Result<std::string> resolve_filter_value(const std::string& field, const std::string& value,
                                         const std::vector<std::string>& used) {
  auto matches = value_candidates(value, used);
  if (matches.size() > 1) {
    return std::unexpected(
        Error(ErrorCode::invalid_input, ambiguous_filter_value_error(field, value, matches)));
  }
  return matches.empty() ? value : matches.front();
}

// Values are rewritten in place, and the first refusal returns at once, so fields resolved before
// it keep their resolved form. Example: role "dev" matches "a:dev" and "b:dev", while subject "x"
// matches only "a:x"; the first pass records source "a", and the role then resolves to "a:dev".
CheckOutcome resolve_values(StartValues& values, const KnownValues& known, bool force) {
  const std::vector<std::string>& trackers = known.trackers;
  std::vector<Field> fields{{"role", &values.role, &known.roles},
                            {"subject", &values.subject, &known.subjects},
                            {"mode", &values.mode, &known.modes},
                            {"impact", &values.impact, &known.impacts}};
  std::set<std::string> named;
  auto name = [&named](const std::string& v, const std::vector<std::string>& known) {
    auto m = candidates(v, known);
    if (m.size() == 1 && source(m.front())) named.insert(*source(m.front()));
  };
  for (const auto& f : fields) {
    if (*f.value) name(**f.value, *f.known);
  }
  for (const auto& t : values.trackers) name(t, trackers);
  for (const auto& f : fields) {
    if (!*f.value) continue;
    auto r = resolve(f.kind, **f.value, *f.known, force, named);
    if (auto* stop = std::get_if<CheckOutcome>(&r)) return *stop;
    *f.value = std::get<std::string>(r);
  }
  for (auto& t : values.trackers) {
    // The tag check comes first, so a tag is never refused or rewritten.
    if (source(t) == kTagSource) continue;  // a tag: a free word, offered by no plan
    auto r = resolve("tracker", t, trackers, force, named);
    if (auto* stop = std::get_if<CheckOutcome>(&r)) return *stop;
    t = std::get<std::string>(r);
  }
  return {};
}

// No warning when the title or the hints are missing, when any typed value's source, or the whole
// value if it has none, is a known source, or when a case-folded title word equals a source. Also
// none when the folded title equals a hint title. Otherwise the closest hint title at or above
// kHintCutoff is named in the warning.
std::optional<std::string> unplanned_title(const StartValues& values, const StartData& data) {
  if (!values.title || values.title->empty() || data.hints.empty()) return {};
  auto sources = sources_of(data);
  std::vector<std::optional<std::string>> given{values.role, values.subject, values.mode,
                                                values.impact};
  for (const auto& t : values.trackers) given.emplace_back(t);
  for (const auto& v : given) {
    if (!v || v->empty()) continue;
    std::string prefix = source(*v).value_or(*v);
    if (std::find(sources.begin(), sources.end(), prefix) != sources.end()) return {};
  }
  const std::string& title = *values.title;
  std::string folded = fold_case_unicode(title);
  auto words = python_split(folded);
  for (const auto& s : sources) {
    if (std::find(words.begin(), words.end(), fold_case_unicode(s)) != words.end()) return {};
  }
  // Hint titles by their folded form; of several alike, the last one's wording.
  std::map<std::string, std::string> titles;
  std::vector<std::string> forms;
  for (const auto& hint : data.hints) {
    std::string form = fold_case_unicode(hint.title);
    if (!titles.count(form)) forms.push_back(form);
    titles[form] = hint.title;
  }
  if (titles.count(folded)) return {};
  auto close = close_matches(folded, forms, 1, kHintCutoff);
  if (close.empty()) return {};
  return unplanned_title_warning(title, titles[close.front()]);
}

}  // namespace quor::front
