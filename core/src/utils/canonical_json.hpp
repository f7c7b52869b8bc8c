// The canonical JSON text of a value: the one byte-exact form that signed
// documents are stored and compared in.
//
// Rules: no insignificant whitespace; the members of every object, at every
// depth, ordered by their keys compared as byte strings (a key that is a
// prefix of another comes first); in strings the quotation mark, the reverse
// solidus and the control characters U+0000 to U+001F are escaped (\b \f \n
// \r \t, else \u00xx in lowercase hex), every other character is written as
// its UTF-8 bytes; numbers as nlohmann/json writes them. Pure functions, safe
// from any thread.
//
// Texts written before control characters were escaped hold them raw; the
// readers still take that form (json_reader.hpp).
// Private to the core (its sources, tests and fuzz targets), so that nlohmann/json
// stays out of the public headers.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "quor/utils/error.hpp"

namespace quor {

// Fails when a string or key is not valid UTF-8, or a number is not finite
// (JSON has no text for either).
Result<std::string> to_canonical_json(const nlohmann::json& value);
Result<std::string> to_canonical_json(const nlohmann::ordered_json& value);

}  // namespace quor
