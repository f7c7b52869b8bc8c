// `quor export`: every session of a range of days, oldest day first and by
// start within a day, for a spreadsheet, a script, a calendar or another
// tracker. Both fronts write the same text, to standard output or, with
// --output, atomically to a file.
//
// CSV: date, start and end as ISO 8601 with their offset (a fraction of a
// second in microseconds when there is one), whole minutes, the fields,
// trackers joined by ";"; quoted only where a field holds a comma, a quote or
// a line break. JSON: a list of objects, each the day and the session's own
// entries (start and end as RFC 3339), as json.dumps writes it indented by
// two with every character kept. iCalendar, Timewarrior and Watson:
// export_formats.hpp (in the front's sources) says how.
//
// Not thread-safe beyond the workspace's own guarantees.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "quor/front/commands.hpp"

namespace quor::front {

enum class ExportFormat { kCsv, kJson, kIcal, kTimewarrior, kWatson };

// The format of --format's word ("csv", "json", "ical", "timewarrior",
// "watson"); none for any other.
std::optional<ExportFormat> export_format_named(std::string_view name);

struct Exported {
  std::string text;
  std::size_t sessions = 0;  // every session of the range, running ones too
  // A day of the range that did not read: the text holds the others.
  std::optional<Failure> incomplete;
};

// The text of the range [first, last] (each bound open when absent); `now`
// stamps a calendar's events. An error only when the log folder cannot be
// listed.
Result<Exported> export_text(const Workspace& ws, const ZonedInstant& now,
                             std::optional<CivilDate> first, std::optional<CivilDate> last,
                             ExportFormat format);

struct ExportOptions {
  std::optional<CivilDate> first;
  std::optional<CivilDate> last;
  ExportFormat format = ExportFormat::kCsv;
  // The file to write instead of standard output.
  std::optional<std::string> output;
  // A new output file's permission bits: 0666 less the user's umask.
  unsigned file_mode = 0644;
};

// `quor export`: the text as one "raw" line, or, with an output file, the
// file written whole (replacing it at once; its folder must exist) and the
// line "Exported N sessions to FILE"; then the failure of a day that did
// not read.
FrontResult export_command(const Workspace& ws, const ZonedInstant& now,
                           const ExportOptions& options);

}  // namespace quor::front
