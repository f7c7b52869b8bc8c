// Strict JSON reading: the whole text must be one JSON value, and an object
// that names a member twice is refused ("duplicate field `x`") instead of
// keeping one of the values silently. Built on nlohmann/json's SAX interface;
// never throws.
// Private to the core (its sources, tests and fuzz targets), so that nlohmann/json
// stays out of the public headers.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "quor/utils/error.hpp"

namespace quor {

// Parses `text`, taking control characters written raw inside strings (as
// timesheets stored by older versions hold them) as those characters; fails
// with the parser's message, "duplicate field `{}`", or
// kNestingTooDeep past
// kMaxNestingDepth levels.
Result<nlohmann::json> parse_json_strict(std::string_view text);

// The kind of a JSON value in reader messages: "null", "boolean", "integer",
// "floating point", "string", "sequence", "map".
std::string json_kind(const nlohmann::json& value);

// "invalid type: {kind}, expected {expected}".
Error json_invalid_type(const nlohmann::json& value, std::string_view expected);

}  // namespace quor
