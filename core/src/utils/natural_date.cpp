// The two boundary parsers: the blank/"today"/"now" shortcuts, the reference
// instant, and the check that a --since time falls on today.
#include "quor/utils/natural_date.hpp"

#include "quor/utils/strings.hpp"

namespace quor {
namespace {

// Trims only the six ASCII blanks and lower-cases only ASCII letters, so "  Today\n" becomes
// "today". An all-blank text gives "", which both parsers below treat like a missing text.
std::string trimmed_lower(std::string_view text) {
  size_t from = text.find_first_not_of(" \t\n\r\v\f");
  if (from == std::string_view::npos) return "";
  size_t to = text.find_last_not_of(" \t\n\r\v\f");
  std::string out(text.substr(from, to - from + 1));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::unexpected<DateParseError> invalid_date(std::string message) {
  return std::unexpected(DateParseError{DateParseError::Kind::invalid_date, std::move(message)});
}

std::unexpected<DateParseError> parser_failure(const Error& error) {
  return std::unexpected(DateParseError{DateParseError::Kind::parser_failure, error.outermost()});
}

}  // namespace

// Only invalid_date messages get the "Invalid date string: " prefix; every other kind gets
// kParserErrorPrefix in front of the parser's outermost message.
std::string DateParseError::text() const {
  if (kind == Kind::invalid_date) return "Invalid date string: " + message;
  return std::string(kParserErrorPrefix) + message;
}

DateParseResult<CivilDate> parse_natural_date(std::optional<std::string_view> text, CivilDate today,
                                              const TimeZone* zone) {
  if (!text) return today;
  std::string key = trimmed_lower(*text);
  if (key.empty() || key == "today") return today;
  // Relative words such as "yesterday" are read against local midnight of today in `zone`. If that
  // midnight cannot be built, or unique_instant gives nothing for it, the call fails as an invalid
  // date rather than picking an instant.
  auto midnight = make_local_time(today, 0, 0);
  std::optional<ZonedInstant> reference = midnight ? unique_instant(zone, *midnight) : std::nullopt;
  if (!reference) {
    return invalid_date(
        format("Could not convert date {} to timezone {}", today.to_string(), zone->name()));
  }
  // The untrimmed text goes to the grammar, whose lexer skips blanks itself. The instant is then
  // turned back into a calendar date in `zone`.
  auto parsed = parse_natural_instant(*text, *reference);
  if (!parsed) return parser_failure(parsed.error());
  return parsed->in_zone(zone).local_date();
}

DateParseResult<ZonedInstant> parse_natural_datetime(std::optional<std::string_view> text,
                                                     CivilDate today, const ZonedInstant& now,
                                                     RepeatedTime repeated) {
  if (!text) return now;
  std::string key = trimmed_lower(*text);
  if (key.empty() || key == "now") return now;
  // Unlike parse_natural_date, this reads against the current instant, so "10am" means today at
  // 10:00. An ambiguous wall time is settled by `repeated`.
  auto parsed = parse_natural_instant(*text, now, repeated);
  if (!parsed) return parser_failure(parsed.error());
  CivilDate day = parsed->local_date();
  // A result on another local day is refused, even when it parsed, so "yesterday 9am" fails here.
  if (day != today) {
    return invalid_date(format(
        "Parsed time '{}' resulted in date {} but expected {}. The --since flag only accepts "
        "times on today's date.",
        *text, day.to_string(), today.to_string()));
  }
  return *parsed;
}

}  // namespace quor
