// The pieces of TOML text our fixed file layouts are written with: the one
// basic-string escaper, keys, and values of arbitrary TOML data.
// Private to the core (its sources, tests and fuzz targets), so that toml++
// stays out of the public headers.
#pragma once

#include <string>
#include <string_view>

#include <toml++/toml.h>

namespace quor {

// `text` as a TOML basic string, quotes included: quote, backslash and
// control characters escaped.
std::string toml_basic_string(std::string_view text);

// `key` bare when it may be (A-Z a-z 0-9 _ -), else as a basic string.
std::string toml_key(std::string_view key);

// Any TOML value on one line: arrays as [a, b], tables as { k = v }.
std::string toml_inline_value(const toml::node& value);

}  // namespace quor
