// A reader for log files in the layout `Log::to_log_file` writes, several
// times faster than the general TOML reader it stands in front of.
//
// It accepts a strict subset of TOML: UTF-8 text with line feeds and blanks
// only (no tab, carriage return or other control character anywhere),
// comment lines, bare-key lines whose value is a basic string, a decimal
// integer or an array of basic strings (on one line or several, comments
// allowed between elements), and `[[session]]` headers. The top level must
// hold "date" and "timezone" as strings; every session must read as the
// general reader would read it (`session_from_toml_table`), keeping
// every value (the general reader records the ones it drops).
//
// Anything else (another header, a literal or multi-line string, a float, a
// dotted or quoted key, a duplicate key, a bad date, zone or time...) makes it
// give up and return nothing: the caller then reads the text with the
// general reader, which also gives the error message. For every text it
// accepts, the result is the general reader's, field for field and zone for
// zone (`identical`); the fuzz target log_fast_reader_fuzz checks that.
// Pure functions, safe from any thread.
#pragma once

#include <optional>
#include <string_view>

#include "quor/models/log.hpp"

namespace quor {

// The log the text holds, or nothing when the text is outside the subset.
std::optional<Log> read_log_fast(std::string_view text);

// True when `a` and `b` hold the same date, zone and sessions, comparing
// every field and the zones of the times too (Session's == compares instants
// only).
bool identical(const Log& a, const Log& b);

}  // namespace quor
