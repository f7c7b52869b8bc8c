/*
 * Checks a start's role, subject, mode, impact and tracker values against the day's plans. A value
 * may be qualified as source:name, the source being the text before the first colon. A bare name
 * resolves to the one plan value with that name, preferring sources that other fields already
 * name; when several remain the start is refused, and when none remain it is handed over, unless
 * forced. apply_hint fills missing fields from the session hint whose title matches, and
 * wants_title_hint tells whether a titled start is tied to no plan source and to no hint.
 * Case-insensitive comparisons cover ASCII only.
 */
#include "front/vocabulary.hpp"

#include <algorithm>
#include <set>
#include <variant>

#include "front/common.hpp"

namespace quor::front {

namespace {

std::string bare(const std::string& value) {
  // Only the first colon splits: a:b:c gives b:c here and a as the source.
  auto colon = value.find(':');
  return colon == std::string::npos ? value : value.substr(colon + 1);
}

std::optional<std::string> source(const std::string& value) {
  auto colon = value.find(':');
  if (colon == std::string::npos) return std::nullopt;
  return value.substr(0, colon);
}

// The values `value` may stand for: itself, or each plan's value of that bare name.
std::vector<std::string> candidates(const std::string& value,
                                    const std::vector<std::string>& known) {
  // An empty known list, or an exact match, stands only for itself. Otherwise the result is each
  // known value with that bare name, sorted: dev with known {b:dev, a:dev, c:ops} gives {a:dev,
  // b:dev}, and an unknown name gives none.
  if (known.empty() || std::find(known.begin(), known.end(), value) != known.end()) return {value};
  std::vector<std::string> found;
  for (const auto& item : known) {
    if (bare(item) == value) found.push_back(item);
  }
  std::sort(found.begin(), found.end());
  return found;
}

struct Field {
  const char* kind;
  // Points into the StartValues being checked, so a resolved value is written back in place.
  std::optional<std::string>* value;
  const std::vector<std::string>* known;
};

CheckOutcome refusal(const char* kind, const std::string& value,
                     const std::vector<std::string>& matches) {
  // Only reached with no candidates or with several, since a single candidate resolves first.
  if (matches.size() <= 1) return {Checked::handover, ""};  // "did you mean" is the Python's
  std::string choices;
  // Candidates arrive sorted, so they are listed in sorted order, in the same words that
  // ambiguous_value_error uses.
  for (const auto& m : matches) choices += (choices.empty() ? "'" : ", '") + m + "'";
  return {Checked::refused,
          std::string("The ") + kind + " '" + value + "' is offered by several plans: " + choices};
}

// The value `value` stands for, or the outcome that stops the start.
std::variant<std::string, CheckOutcome> resolve(const char* kind, const std::string& value,
                                                const std::vector<std::string>& known, bool force,
                                                const std::set<std::string>& named) {
  auto matches = candidates(value, known);
  // When several plans offer the name, keep those whose source another field already names: role
  // dev in a:dev and b:dev, with subject resolved to b:x, becomes b:dev. If none qualify, all of
  // them stay.
  if (matches.size() > 1) {
    std::vector<std::string> chosen;
    for (const auto& m : matches) {
      auto s = source(m);
      if (s && named.count(*s)) chosen.push_back(m);
    }
    if (!chosen.empty()) matches = chosen;
  }
  if (matches.size() == 1) return matches.front();
  // When forced, the value is kept as typed, without a source.
  if (force) return value;
  // Recomputed without the narrowing, so the message lists every plan offering the name.
  return refusal(kind, value, candidates(value, known));
}

std::vector<std::string> sources_of(const StartData& data) {
  std::vector<std::string> out;
  // Duplicates are kept; unqualified values add nothing.
  auto add = [&out](const std::string& v) {
    if (auto s = source(v)) out.push_back(*s);
  };
  for (const auto* list : {&data.roles, &data.subjects, &data.modes, &data.impacts}) {
    std::for_each(list->begin(), list->end(), add);
  }
  for (const auto& [id, _] : data.trackers) add(id);
  return out;
}

// Space, tab through carriage return, and the separator controls 0x1c to 0x1f.
bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x1f); }

// Runs of non-blank characters; leading, trailing or repeated blanks give no empty words, so " a
// b " gives {a, b}.
std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (is_blank(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace

// Returns false only when a non-ASCII title, or a non-ASCII hint title met before the match, would
// need the Python command's case folding; otherwise it returns true, whether or not a hint
// matched.
bool apply_hint(StartValues& values, const std::vector<SessionHint>& hints) {
  if (!values.title || values.title->empty()) return true;
  if (hints.empty()) return true;
  if (!is_ascii(*values.title)) return false;
  std::string title = ascii_lower(*values.title);
  for (const auto& hint : hints) {
    if (!is_ascii(hint.title)) return false;
    // Only the first hint whose title equals the start's, ASCII case ignored, is applied.
    if (ascii_lower(hint.title) != title) continue;
    auto fill = [](std::optional<std::string>& field, const std::optional<std::string>& from) {
      // Only absent fields are filled, and an empty string counts as given; trackers are taken
      // over only when none were given.
      if (!field && from) field = from;
    };
    fill(values.role, hint.role);
    fill(values.subject, hint.subject);
    fill(values.mode, hint.mode);
    fill(values.impact, hint.impact);
    if (values.trackers.empty()) values.trackers = hint.trackers;
    return true;
  }
  return true;
}

CheckOutcome check_values(StartValues& values, const StartData& data,
                          const std::vector<std::string>& config_roles, bool force) {
  std::vector<std::string> roles = data.roles;
  // Roles from the config join the plans' roles as known values.
  roles.insert(roles.end(), config_roles.begin(), config_roles.end());
  std::vector<std::string> trackers;
  for (const auto& [id, _] : data.trackers) trackers.push_back(id);
  std::vector<Field> fields{{"role", &values.role, &roles},
                            {"subject", &values.subject, &data.subjects},
                            {"mode", &values.mode, &data.modes},
                            {"impact", &values.impact, &data.impacts}};
  // This first pass runs before anything is rewritten. It collects the sources of values that
  // match exactly one qualified candidate, so the narrowing in resolve sees every field's source,
  // whatever the order of the fields.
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
    // The first field that stops returns at once; the fields before it have already been rewritten
    // in `values`.
    if (auto* stop = std::get_if<CheckOutcome>(&r)) return *stop;
    *f.value = std::get<std::string>(r);
  }
  for (auto& t : values.trackers) {
    auto r = resolve("tracker", t, trackers, force, named);
    if (auto* stop = std::get_if<CheckOutcome>(&r)) return *stop;
    t = std::get<std::string>(r);
  }
  return {};
}

bool wants_title_hint(const StartValues& values, const StartData& data) {
  if (!values.title || values.title->empty() || data.hints.empty()) return false;
  auto sources = sources_of(data);
  std::vector<std::optional<std::string>> given{values.role, values.subject, values.mode,
                                                values.impact};
  for (const auto& t : values.trackers) given.emplace_back(t);
  for (const auto& v : given) {
    if (!v || v->empty()) continue;
    // An unqualified value is compared whole, so role a ties the start to a plan with source a.
    std::string prefix = source(*v).value_or(*v);
    if (std::find(sources.begin(), sources.end(), prefix) != sources.end()) return false;
  }
  // A non-ASCII title, source or hint title answers true without any comparison.
  if (!is_ascii(*values.title)) return true;
  // Words of the lowered title: "Call with A" holds source a as a word.
  auto words = words_of(ascii_lower(*values.title));
  for (const auto& s : sources) {
    if (!is_ascii(s)) return true;
    if (std::find(words.begin(), words.end(), ascii_lower(s)) != words.end()) return false;
  }
  std::string title = ascii_lower(*values.title);
  for (const auto& hint : data.hints) {
    if (!is_ascii(hint.title)) return true;
    // A title equal to a hint's title, ASCII case ignored, answers false.
    if (ascii_lower(hint.title) == title) return false;
  }
  return true;
}

}  // namespace quor::front
