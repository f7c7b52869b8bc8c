// A condition on one text field of a session, parsed from the small filter
// syntax "field=value", "field~value" or "field!=value". Filters are plain
// values; matching is pure and safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quor/utils/error.hpp"

namespace quor {

struct Session;

enum class FilterField { kTitle, kRole, kImpact, kMode, kSubject, kNote };

// Reads a field name, case-insensitively, with the aliases "alias" (title),
// "objective" (impact) and "action" (mode). Fails with "Invalid field: {}".
Result<FilterField> filter_field_from_str(std::string_view text);

// "title", "role", "impact", "mode", "subject" or "note".
std::string_view filter_field_name(FilterField field);

// The session's value of `field`.
const std::optional<std::string>& filter_field_value(const Session& session, FilterField field);

enum class FilterOperator { kEquals, kContains, kNotEquals };

// "=", "~" or "!=".
std::string_view filter_operator_text(FilterOperator op);

class Filter {
 public:
  Filter(FilterField field, FilterOperator op, std::string value);

  // Splits at the first "!=", else the first "=", else the first "~"; fails
  // with "Invalid filter format: {}" when none is there.
  static Result<Filter> from_str(std::string_view text);

  FilterField field() const { return field_; }
  FilterOperator op() const { return operator_; }
  const std::string& value() const { return value_; }

  // False for an absent value whatever the operator; "~" compares the
  // Unicode lowercase forms.
  bool matches_value(const std::optional<std::string>& value) const;
  bool matches(const Session& session) const;

 private:
  FilterField field_;
  FilterOperator operator_;
  std::string value_;
  std::string lower_value_;  // the value in lowercase, for "~"
};

}  // namespace quor
