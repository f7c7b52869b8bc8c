// The running-session commands (`quor status`, `stop`, `start`, `continue`)
// as structured results that a front prints: the native executable and the
// Python command run the same rules. `stop` is the plain line only; a start's
// --at instant is read from the line by the front (the Python command) and
// handed in.
//
// Every function does the whole command: `handover` (the line needs
// something only the Python command has, said before writing anything) is
// never set by these four, whose texts in any script are compared and worded
// as the Python command always did (Unicode case folding and lower case,
// Python's repr of a text or a number). A front that meets a handover hands
// the command line on and prints nothing of the result.
//
// Printing a result: `out` lines to standard output (terminal.hpp's
// output_line with each line's style), then `err` lines as warnings
// (warning_line), then, when `failure` is set, its line (Failure::line) and
// exit status; else `exit_status` (0 but for `status -q`). The lines before a
// failure were true when it happened (status can fail after its first lines).
// `changes` are the ledger history's entries for what was written. Plan files
// the command left out are taken from the plan manager by the front
// afterwards (skipped_plan_warning), as for every command.
//
// Not thread-safe beyond the workspace's own guarantees; `now` must be read
// from the workspace's clock and zone.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "quor/front/terminal.hpp"
#include "quor/front/terminal_table.hpp"
#include "quor/workspace/workspace.hpp"

namespace quor::front {

struct Line {
  std::string text;
  std::string style;  // "", "bold green", "green" or "dim"
  // A line of a drawn table: already made visible and coloured, written as it is.
  bool drawn = false;
};

struct FrontResult {
  std::vector<Line> out;
  std::vector<std::string> err;  // warnings, in order
  std::vector<std::string> changes;
  std::optional<Failure> failure;
  bool handover = false;
  int exit_status = 0;  // when nothing failed: `status -q` ends 1 when idle
  int exit_code() const { return failure ? failure->exit_code : exit_status; }
};

// The values typed after `start`: title, -r -s -m -i, -t (repeatable), -n.
struct StartValues {
  std::optional<std::string> title{};
  std::optional<std::string> role{};
  std::optional<std::string> subject{};
  std::optional<std::string> mode{};
  std::optional<std::string> impact{};
  std::vector<std::string> trackers{};
  std::optional<std::string> note{};
};

// How `quor status` answers: lines for a person, one JSON object for a
// script (--json), or only its exit status (-q).
enum class StatusForm { kText, kJson, kQuiet };

// `quor status`. As JSON: {"running": {title, role, subject, mode, impact,
// trackers, note, start, elapsed_seconds} or null, "date", "today_seconds"},
// the start being the instant the session began (its first day's, when it
// was carried over midnight) with its offset. -q prints nothing, not even
// warnings, and exits 1 when no session runs; a day that does not read is
// still a failure with its line.
FrontResult status(const Workspace& ws, const ZonedInstant& now,
                   StatusForm form = StatusForm::kText);
// `quor stop` without --at.
FrontResult stop(const Workspace& ws, const ZonedInstant& now);
// `quor start [TITLE] [-r -s -m -i -t -n] [-f]`, at `now` or, with --at,
// at the instant `at` the front read from the line: the session is then on
// `at`'s day, and one on an earlier day is refused while a session runs today.
FrontResult start(const Workspace& ws, const ZonedInstant& now, const StartValues& values,
                  bool force, const std::optional<ZonedInstant>& at = std::nullopt);
// `quor continue [N|TITLE] [-f]`, at `now` or at `at` as start.
FrontResult continue_(const Workspace& ws, const ZonedInstant& now,
                      const std::optional<std::string>& which, bool force,
                      const std::optional<ZonedInstant>& at = std::nullopt);

// `quor day`: the title and the table of day_table (or "TITLE: no
// sessions."), on a terminal with the bar of its hours between them; the
// warnings of sessions left open before today and of today's running
// session, then the day's overlap line. A day that does not read is the
// failure.
FrontResult day(const Workspace& ws, const ZonedInstant& now, CivilDate date,
                const Screen& screen = {});

// `quor week` (the Monday-to-Sunday week of `day`) and `quor month` (the
// month of `day`, up to today for this month): a row per day with its time
// per value of `by` (range_view.hpp), its total and, on a terminal, a bar of
// its share of the longest day. Then the flags of unconfirmed sessions, a
// warning per day whose sessions overlap, for a week today's running session's warnings too; a day whose
// file does not read is left out of the table and named in the failure
// that ends the command.
FrontResult week(const Workspace& ws, const ZonedInstant& now, CivilDate day,
                 const std::optional<std::string>& by, const Screen& screen = {});
FrontResult month(const Workspace& ws, const ZonedInstant& now, CivilDate day,
                  const std::optional<std::string>& by, const Screen& screen = {});

// The warnings status gives of today's running session when it ran longer
// than the ledger's threshold, and of a threshold that is no positive number,
// for the other commands that show a day.
Result<std::vector<std::string>> long_running_warnings(const Workspace& ws,
                                                       const ZonedInstant& now);

}  // namespace quor::front
