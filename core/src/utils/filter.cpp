/*
 * Parses and applies session filters written as a field, an operator and a value. from_str splits
 * the text at the first operator, trims both sides, and maps the field name or alias to a
 * FilterField. The constructor lowercases the value once, only for "contains". matches reads the
 * session's optional field and compares it: exactly for = and !=, and as a case-insensitive
 * substring for ~. A missing field matches none of them.
 */
#include "quor/utils/filter.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "quor/models/session.hpp"
#include "quor/utils/case_map.hpp"
#include "quor/utils/strings.hpp"
#include "quor/utils/white_space.hpp"
#include "quor/models/session_fields.hpp"

namespace quor {
namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// `needle` must already be lowercase; avoids allocating for ASCII values,
// the common case when totalling many logs.
bool contains_lowercase(std::string_view haystack, std::string_view needle) {
  // Non-ASCII text is lowercased whole through ICU, which can change its length; ASCII text is
  // compared byte by byte with no copy.
  if (!is_ascii(haystack)) return to_lower_unicode(haystack).find(needle) != std::string::npos;
  auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                        [](char h, char n) { return ascii_lower(h) == n; });
  // An empty needle always matches. std::search returns begin for it, which equals end when the
  // haystack is empty too, hence the extra test.
  return it != haystack.end() || needle.empty();
}

}  // namespace

Result<FilterField> filter_field_from_str(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, FilterField>, 6> kNames{{
      {kTitleKeys.name, FilterField::kTitle},
      {"role", FilterField::kRole},
      {kImpactKeys.name, FilterField::kImpact},
      {kModeKeys.name, FilterField::kMode},
      {"subject", FilterField::kSubject},
      {"note", FilterField::kNote},
  }};
  // Lowercased first, then an alias is replaced by its field name, so names and aliases both match
  // in any case.
  std::string lower = to_lower_unicode(text);
  std::string_view name_or_alias = aliased_field_of(lower).value_or(lower);
  for (const auto& [name, field] : kNames) {
    if (name_or_alias == name) return field;
  }
  return fail(ErrorCode::invalid_input, format("Invalid field: {}", text));
}

std::string_view filter_field_name(FilterField field) {
  switch (field) {
    case FilterField::kTitle: return "title";
    case FilterField::kRole: return "role";
    case FilterField::kImpact: return "impact";
    case FilterField::kMode: return "mode";
    case FilterField::kSubject: return "subject";
    case FilterField::kNote: return "note";
  }
  // Reached only for a value outside the enumerators.
  throw InternalFailure("unknown filter field");
}

std::string_view filter_operator_text(FilterOperator op) {
  switch (op) {
    case FilterOperator::kEquals: return "=";
    case FilterOperator::kContains: return "~";
    case FilterOperator::kNotEquals: return "!=";
  }
  throw InternalFailure("unknown filter operator");
}

const std::optional<std::string>& filter_field_value(const Session& session, FilterField field) {
  switch (field) {
    case FilterField::kTitle: return session.title;
    case FilterField::kRole: return session.role;
    case FilterField::kImpact: return session.impact;
    case FilterField::kMode: return session.mode;
    case FilterField::kSubject: return session.subject;
    case FilterField::kNote: return session.note;
  }
  throw InternalFailure("unknown filter field");
}

Filter::Filter(FilterField field, FilterOperator op, std::string value)
    : field_(field), operator_(op), value_(std::move(value)) {
  // Only "contains" uses the lowered value; = and != compare case-sensitively against the value as
  // written.
  if (operator_ == FilterOperator::kContains) lower_value_ = to_lower_unicode(value_);
}

Result<Filter> Filter::from_str(std::string_view text) {
  // "!=" before "=" before "~": the first operator found in this order wins,
  // wherever it stands in the text.
  static constexpr std::array<std::pair<std::string_view, FilterOperator>, 3> kOperators{{
      {"!=", FilterOperator::kNotEquals},
      {"=", FilterOperator::kEquals},
      {"~", FilterOperator::kContains},
  }};
  for (const auto& [token, op] : kOperators) {
    // For example, "note!=a=b" finds "!=" at 4, giving field "note" and value "a=b". "role=x!=y"
    // also splits at "!=", so "role=x" is refused as a field name.
    auto pos = text.find(token);
    if (pos == std::string_view::npos) continue;
    auto field = QUOR_TRY(filter_field_from_str(trim_unicode(text.substr(0, pos))));
    return Filter(field, op, std::string(trim_unicode(text.substr(pos + token.size()))));
  }
  return fail(ErrorCode::invalid_input, format("Invalid filter format: {}", text));
}

bool Filter::matches_value(const std::optional<std::string>& value) const {
  // A session without the field matches no operator, not even !=.
  if (!value) return false;
  switch (operator_) {
    case FilterOperator::kEquals: return *value == value_;
    case FilterOperator::kNotEquals: return *value != value_;
    case FilterOperator::kContains: return contains_lowercase(*value, lower_value_);
  }
  return false;
}

bool Filter::matches(const Session& session) const {
  return matches_value(filter_field_value(session, field_));
}

}  // namespace quor
