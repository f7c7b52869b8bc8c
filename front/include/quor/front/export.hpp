// `quor export` as CSV or JSON: every session of a range of days, oldest day
// first and by start within a day, with every field, for a spreadsheet or a
// script. Both fronts write the same text; the Python command also writes it
// to a file (--output) and writes the other formats.
//
// CSV: date, start and end as ISO 8601 with their offset (a fraction of a
// second in microseconds when there is one), whole minutes, the fields,
// trackers joined by ";"; quoted only where a field holds a comma, a quote or
// a line break. JSON: a list of objects, each the day and the session's own
// entries (start and end as RFC 3339), as json.dumps writes it indented by
// two with every character kept.
//
// Not thread-safe beyond the workspace's own guarantees.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "quor/front/commands.hpp"

namespace quor::front {

enum class ExportFormat { kCsv, kJson };

struct Exported {
  std::string text;
  std::size_t sessions = 0;
  // A day of the range that did not read: the text holds the others.
  std::optional<Failure> incomplete;
};

// The text of the range [first, last] (each bound open when absent); an
// error only when the log folder cannot be listed.
Result<Exported> export_text(const Workspace& ws, std::optional<CivilDate> first,
                             std::optional<CivilDate> last, ExportFormat format);

// `quor export` to standard output: one "raw" line holding the text, then
// the failure of a day that did not read.
FrontResult export_command(const Workspace& ws, std::optional<CivilDate> first,
                           std::optional<CivilDate> last, ExportFormat format);

}  // namespace quor::front
