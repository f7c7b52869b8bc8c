/*
 * Reads and writes a plan as TOML, and names plan files. `from_toml` parses the text into a table,
 * and `plan_from_table` reads each field through helpers whose failures pass through `at_key`, so
 * each message names the key and, when known, its line. `to_toml` writes the fields back in a
 * fixed order, with trackers sorted by id and each hint as a `[[hints]]` table.
 * `parse_plan_file_name` and `plan_file_name` read and build names of the form `<source>.<8
 * digits>.toml` using a regex that is compiled once.
 */
#include "quor/models/plan.hpp"

#include <algorithm>
#include <cstdio>

#include "quor/utils/safe_name.hpp"
#include "quor/utils/slug.hpp"
#include "quor/utils/strings.hpp"
#include "quor/utils/time_text.hpp"
#include "utils/toml_fields.hpp"
#include "utils/toml_reader.hpp"
#include "utils/toml_writer.hpp"

namespace quor {
namespace {

// A value's failure with where it is: "line 3: roles: invalid type: ...", so
// that a mistake in a hand-edited file can be found.
template <class T>
Result<T> at_key(Result<T> result, const toml::node* node, std::string_view key) {
  // A success passes through unchanged, and a null node gives no location to add. A failure keeps
  // its error code and gets the location added in front of its full text.
  if (result || node == nullptr) return result;
  // Tables made in memory (hints given from Python) have no line.
  const auto line = node->source().begin.line;
  std::string where = line > 0 ? format("line {}: {}", line, key) : std::string(key);
  return fail(Error(result.error().code(), format("{}: {}", where, result.error().full_text())));
}

Result<CivilDate> read_date(const toml::node& node) {
  if (!node.is_string()) return fail(invalid_type(node, "a string"));
  // `as_string` gives a pointer to the TOML string value, and the double dereference yields the
  // `std::string`. The pointer is not null because `is_string` was checked first.
  const std::string& text = **node.as_string();
  auto date = parse_civil_date(text);
  if (!date) {
    // The parser's own error is recoded as `invalid_input`, and only its outermost message is kept
    // after the offending text.
    return fail(ErrorCode::invalid_input,
                format("'{}' is not a date YYYY-MM-DD: {}", text, date.error().outermost()));
  }
  return date;
}

Result<CivilDate> required_date(const toml::table& table, std::string_view key) {
  const toml::node* node = table.get(key);
  // A missing key has no node, so the message carries no line.
  if (node == nullptr) return fail(ErrorCode::invalid_input, format("missing field `{}`", key));
  return at_key(read_date(*node), node, key);
}

// `prefix` names the table the key is in ("hints[2]."), empty at the top.
Result<std::optional<std::string>> keyed_string(const toml::table& table, std::string_view key,
                                                std::string_view prefix = {}) {
  return at_key(optional_string(table, key), table.get(key), format("{}{}", prefix, key));
}

Result<std::vector<std::string>> keyed_list(const toml::table& table, std::string_view key,
                                            std::string_view alias = {},
                                            std::string_view prefix = {}) {
  // With an alias, `aliased_field` chooses which of the two keys to read, and a failure there
  // returns at once. Without an alias, only `key` is looked up.
  const toml::node* node = alias.empty() ? table.get(key)
                                         : QUOR_TRY(aliased_field(table, key, alias));
  // The error names the alias only when the node that was found is not the one under `key`. For
  // example, modes given as `actions` are reported as `actions`.
  std::string_view name = node != nullptr && node != table.get(key) ? alias : key;
  return at_key(optional_string_list(node), node, format("{}{}", prefix, name));
}

Result<SessionHint> hint_from_table(const toml::table& table, std::string_view prefix) {
  SessionHint hint;
  auto title = QUOR_TRY(keyed_string(table, "title", prefix));
  // `keyed_string` yields nothing for an absent key, so the title is the one required field of a
  // hint.
  if (!title) return fail(ErrorCode::invalid_input, "missing field `title`");
  hint.title = std::move(*title);
  hint.role = QUOR_TRY(keyed_string(table, "role", prefix));
  hint.impact = QUOR_TRY(keyed_string(table, "impact", prefix));
  hint.mode = QUOR_TRY(keyed_string(table, "mode", prefix));
  hint.subject = QUOR_TRY(keyed_string(table, "subject", prefix));
  hint.trackers = QUOR_TRY(keyed_list(table, "trackers", {}, prefix));
  return hint;
}

Result<SessionHint> read_hint(const toml::node& item, size_t index) {
  // Hints are numbered from 1 in messages, so the first array item is `hints[1]`.
  std::string where = format("hints[{}]", index + 1);
  if (!item.is_table()) {
    return at_key<SessionHint>(fail(invalid_type(item, "struct SessionHint")), &item, where);
  }
  const toml::table& table = *item.as_table();
  // A missing title has no line of its own: the hint's is given.
  if (!table.contains("title")) {
    return at_key<SessionHint>(fail(ErrorCode::invalid_input, "missing field `title`"), &item,
                               where);
  }
  return hint_from_table(table, where + ".");
}

Result<std::vector<SessionHint>> read_hints(const toml::node* node) {
  std::vector<SessionHint> hints;
  if (node == nullptr) return hints;
  if (!node->is_array()) {
    return at_key<std::vector<SessionHint>>(fail(invalid_type(*node, "a sequence")), node,
                                            "hints");
  }
  for (const auto& item : *node->as_array()) {
    // `hints.size()` equals the index of the current item because every earlier item was pushed.
    // The first bad hint stops the whole read.
    hints.push_back(QUOR_TRY(read_hint(item, hints.size())));
  }
  return hints;
}

void write_list(std::string& out, std::string_view key, const std::vector<std::string>& values) {
  // An empty list writes no key at all.
  if (values.empty()) return;
  out += key;
  out += " = [";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += toml_basic_string(values[i]);
  }
  out += "]\n";
}

void write_optional(std::string& out, std::string_view key,
                    const std::optional<std::string>& value) {
  if (value) out += format("{} = {}\n", key, toml_basic_string(*value));
}

void write_hint(std::string& out, const SessionHint& hint) {
  // Each hint starts with a blank line and its own array-of-tables header. Its keys follow, so
  // they belong to that hint.
  out += "\n[[hints]]\n";
  out += "title = " + toml_basic_string(hint.title) + "\n";
  write_optional(out, "role", hint.role);
  write_optional(out, "impact", hint.impact);
  write_optional(out, "mode", hint.mode);
  write_optional(out, "subject", hint.subject);
  write_list(out, "trackers", hint.trackers);
}

Result<Plan> plan_from_table(const toml::table& table) {
  Plan plan;
  auto source = QUOR_TRY(keyed_string(table, "source"));
  if (!source) return fail(ErrorCode::invalid_input, "missing field `source`");
  plan.source = std::move(*source);
  plan.valid_from = QUOR_TRY(required_date(table, "valid_from"));
  // `valid_until` is optional, but when it is present it must still be a valid date string.
  if (const toml::node* until = table.get("valid_until")) {
    plan.valid_until = QUOR_TRY(at_key(read_date(*until), until, "valid_until"));
  }
  plan.roles = QUOR_TRY(keyed_list(table, "roles"));
  // Modes may also be written under `actions`, and impacts under `objectives`.
  plan.modes = QUOR_TRY(keyed_list(table, "modes", "actions"));
  plan.impacts = QUOR_TRY(keyed_list(table, "impacts", "objectives"));
  plan.subjects = QUOR_TRY(keyed_list(table, "subjects"));
  if (const toml::node* trackers = table.get("trackers")) {
    plan.trackers = QUOR_TRY(at_key(read_string_map(*trackers), trackers, "trackers"));
  }
  plan.hints = QUOR_TRY(read_hints(table.get("hints")));
  return plan;
}

}  // namespace

Result<Plan> Plan::from_toml(std::string_view text) {
  return plan_from_table(QUOR_TRY(parse_toml(text)));
}

Result<std::string> Plan::to_toml() const {
  std::string out;
  out += "source = " + toml_basic_string(source) + "\n";
  // Dates are written as quoted strings because `read_date` accepts only strings.
  out += "valid_from = " + toml_basic_string(valid_from.to_string()) + "\n";
  if (valid_until) out += "valid_until = " + toml_basic_string(valid_until->to_string()) + "\n";
  write_list(out, "roles", roles);
  write_list(out, "modes", modes);
  write_list(out, "impacts", impacts);
  write_list(out, "subjects", subjects);
  if (!trackers.empty()) {
    // The map is copied and sorted by id, then by name, so the output does not depend on the map's
    // iteration order.
    std::vector<std::pair<std::string, std::string>> sorted(trackers.begin(), trackers.end());
    std::sort(sorted.begin(), sorted.end());
    out += "\n[trackers]\n";
    for (const auto& [id, name] : sorted) {
      // `toml_key` is used because a tracker id may not be a bare TOML key.
      out += toml_key(id) + " = " + toml_basic_string(name) + "\n";
    }
  }
  // Hints are written last because, in TOML, any key written after a table header would belong to
  // that table.
  for (const auto& hint : hints) write_hint(out, hint);
  return out;
}

// The id is derived from `source` alone, so two plans with the same source share an id.
std::string Plan::id() const { return slugify(source); }

std::string qualify(std::string_view source, std::string_view value) {
  return format("{}:{}", source, value);
}

const Regex& plan_filename_regex() {
  // The regex is compiled on the first call only and is never freed. A pattern that fails to
  // compile throws `InternalFailure` instead of returning an error.
  static const Regex* regex = [] {
    auto* compiled = new Regex(PLAN_FILENAME_REGEX);
    if (!compiled->ok()) throw InternalFailure("PLAN_FILENAME_REGEX does not compile");
    return compiled;
  }();
  return *regex;
}

std::optional<PlanFileName> parse_plan_file_name(std::string_view file_name) {
  std::string_view groups[3];
  if (!plan_filename_regex().full_match(file_name, groups)) return std::nullopt;
  std::string source(groups[1]);
  std::string digits(groups[2]);
  // The second capture is split into four, two and two characters, and the pieces are joined with
  // dashes so that `CivilDate::parse` can read them.
  auto date = CivilDate::parse(digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" +
                               digits.substr(6, 2));
  // Digits that do not form a real calendar day mean the name is not treated as a plan file.
  if (!date) return std::nullopt;
  return PlanFileName{std::move(source), *date};
}

Result<std::string> plan_file_name(std::string_view source, CivilDate valid_from) {
  // The source must pass `check_file_name` before a name is built, and its error is returned as
  // is.
  QUOR_TRY_STATUS(check_file_name("plan source", source));
  char digits[16];
  // The year is zero-padded to four digits and the month and day to two each. For example, year 7,
  // month 3, day 9 gives `00070309`.
  std::snprintf(digits, sizeof digits, "%04d%02u%02u", valid_from.year(), valid_from.month(),
                valid_from.day());
  return format("{}.{}.toml", source, digits);
}

}  // namespace quor
