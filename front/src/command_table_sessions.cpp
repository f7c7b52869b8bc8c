// The table's commands over sessions: recording, correcting and showing time,
// and moving it in and out of the ledger.
#include "command_parts.hpp"

namespace quor::front {
namespace {

constexpr OptionSpec kContinueOptions[] = {
    OptionSpec{.names = "--at", .dest = "at", .metavar = "WHEN", .help = "When to start (default: now)."},
    OptionSpec{.names = "-f --force", .dest = "force", .kind = ValueKind::kFlag, .help = "Continue with values today's plans do not offer."}};
constexpr ArgumentSpec kContinueArguments[] = {
    ArgumentSpec{.dest = "which", .required = false, .metavar = "[N|TITLE]"}};
constexpr ArgumentSpec kDayArguments[] = {
    ArgumentSpec{.dest = "when", .required = false, .metavar = "[WHEN]"}};
constexpr ArgumentSpec kDeleteArguments[] = {
    ArgumentSpec{.dest = "when", .metavar = "DAY"},
    ArgumentSpec{.dest = "number", .kind = ValueKind::kInteger, .metavar = "N"}};
constexpr ArgumentSpec kEditArguments[] = {
    ArgumentSpec{.dest = "when", .required = false, .metavar = "[WHEN]"}};
constexpr OptionSpec kExportOptions[] = {
    OptionSpec{.names = "--from", .dest = "start", .metavar = "WHEN", .help = "First day; alone, it runs to today (default: required, or --period)."},
    kEndOption,
    kPeriodOption,
    OptionSpec{.names = "--format", .dest = "fmt", .kind = ValueKind::kChoice, .choices = "csv json ical timewarrior watson", .required = true},
    OptionSpec{.names = "-o --output", .dest = "output", .metavar = "FILE", .help = "Write to FILE instead of standard output."}};
constexpr OptionSpec kGapsOptions[] = {
    kStartOption,
    kEndOption,
    kPeriodOption,
    OptionSpec{.names = "--min", .dest = "minimum", .kind = ValueKind::kInteger, .minimum = 1, .metavar = "MINUTES", .default_value = "1", .help = "Leave out gaps shorter than this."}};
constexpr OptionSpec kImportOptions[] = {
    OptionSpec{.names = "--dry-run", .dest = "dry_run", .kind = ValueKind::kFlag, .help = "Show the mapping and what would be imported; write nothing."},
    OptionSpec{.names = "--skip-bad", .dest = "skip_bad", .kind = ValueKind::kFlag, .help = "Import the rest of a file that has lines that do not read or intervals refused."},
    OptionSpec{.names = "-f --force", .dest = "force", .kind = ValueKind::kFlag, .help = "Record values the day's plans do not offer."},
    OptionSpec{.names = "--allow-overlap", .dest = "allow_overlap", .kind = ValueKind::kFlag, .help = "Keep sessions that overlap others."},
    OptionSpec{.names = "--annotation-as", .dest = "annotation_as", .kind = ValueKind::kChoice, .choices = "title note", .help = "timewarrior: the annotation is the title (default) or goes into the note."},
    OptionSpec{.names = "--project-as", .dest = "project_as", .kind = ValueKind::kChoice, .choices = "title client", .help = "watson, csv: the project is the title (default) or names the plan."},
    OptionSpec{.names = "--tags-as", .dest = "tags_as", .kind = ValueKind::kChoice, .choices = "tracker note drop", .default_value = "tracker", .help = "Tags are kept as the session's tags (trackers tags:TAG; report --by tag), or those that name no plan value go into the note, or are dropped."},
    OptionSpec{.names = "--no-plan-tags", .dest = "no_plan_tags", .kind = ValueKind::kFlag, .help = "Never read a tag as a plan value."},
    OptionSpec{.names = "-r --role", .dest = "role", .help = "The role of every imported session."},
    OptionSpec{.names = "-s --subject", .dest = "subject", .help = "The subject of every imported session."},
    OptionSpec{.names = "-m --mode", .dest = "mode", .help = "The mode of every imported session."},
    OptionSpec{.names = "-i --impact", .dest = "impact", .help = "The impact of every imported session."},
    OptionSpec{.names = "-t --tracker", .dest = "trackers", .multiple = true, .metavar = "ID", .help = "A tracker to book every imported session on (repeatable)."},
    OptionSpec{.names = "--columns", .dest = "columns", .metavar = "SPEC", .help = R"~(csv: which column holds what, e.g. "start=Begin,end=Finish,title=What,tags=Labels".)~"},
    OptionSpec{.names = "--date-format", .dest = "date_format", .metavar = "FORMAT", .help = R"~(csv: how dates are written, e.g. "%d.%m.%Y".)~"},
    OptionSpec{.names = "--day-start", .dest = "day_start", .metavar = "HH:MM", .help = "klog: where durations without times begin (09:00)."},
    OptionSpec{.names = "--max-size", .dest = "max_size", .kind = ValueKind::kInteger, .minimum = 1, .metavar = "MB", .default_value = "64", .help = "Read at most this many megabytes of the source, all files together; a larger one is refused whole."}};
constexpr ArgumentSpec kImportArguments[] = {
    ArgumentSpec{.dest = "source", .kind = ValueKind::kChoice, .choices = "csv klog timewarrior watson"},
    ArgumentSpec{.dest = "path", .required = false}};
constexpr OptionSpec kJoinOptions[] = {
    kAllowOverlapOption};
constexpr ArgumentSpec kJoinArguments[] = {
    ArgumentSpec{.dest = "when", .metavar = "DAY"},
    ArgumentSpec{.dest = "number", .kind = ValueKind::kInteger, .metavar = "N"}};
constexpr OptionSpec kModifyOptions[] = {
    OptionSpec{.names = "--start", .dest = "start_text", .metavar = "WHEN", .help = R"~(A new start: "9:30", "9am".)~"},
    OptionSpec{.names = "--end", .dest = "end_text", .metavar = "WHEN", .help = R"~(A new end: "17:00", "24:00" (the next midnight).)~"},
    OptionSpec{.names = "--title", .dest = "title", .help = "A new title."},
    kRoleOption,
    kSubjectOption,
    kModeOption,
    kImpactOption,
    OptionSpec{.names = "-t --tracker", .dest = "trackers", .multiple = true, .metavar = "ID", .help = "A tracker (or tags:TAG) to add to the session's (repeatable)."},
    OptionSpec{.names = "--set-trackers", .dest = "set_trackers", .kind = ValueKind::kFlag, .help = "The -t trackers replace the session's; alone, it removes them all."},
    kNoteOption,
    kForceOption,
    kAllowOverlapOption,
    kLaterOption};
constexpr ArgumentSpec kModifyArguments[] = {
    ArgumentSpec{.dest = "when", .metavar = "DAY"},
    ArgumentSpec{.dest = "number", .kind = ValueKind::kInteger, .metavar = "N"}};
constexpr OptionSpec kMonthOptions[] = {
    kByOption};
constexpr ArgumentSpec kMonthArguments[] = {
    ArgumentSpec{.dest = "when", .required = false, .metavar = "[MONTH]"}};
constexpr OptionSpec kMoveOptions[] = {
    OptionSpec{.names = "-f --force", .dest = "force", .kind = ValueKind::kFlag, .help = "Move to a day whose plans do not offer the session's values."},
    kAllowOverlapOption,
    kLaterOption};
constexpr ArgumentSpec kMoveArguments[] = {
    ArgumentSpec{.dest = "when", .metavar = "DAY"},
    ArgumentSpec{.dest = "number", .kind = ValueKind::kInteger, .metavar = "N"},
    ArgumentSpec{.dest = "to_text", .metavar = "TO"}};
constexpr OptionSpec kRenameOptions[] = {
    kDryRunOption,
    OptionSpec{.names = "--plans", .dest = "in_plans", .kind = ValueKind::kFlag, .help = "Rename in the plan files too."}};
constexpr ArgumentSpec kRenameArguments[] = {
    ArgumentSpec{.dest = "field", .kind = ValueKind::kChoice, .choices = "role subject mode impact"},
    ArgumentSpec{.dest = "old"},
    ArgumentSpec{.dest = "new"}};
constexpr OptionSpec kReportOptions[] = {
    OptionSpec{.names = "--from", .dest = "start", .metavar = "WHEN", .help = "First day; alone, it runs to today (default: every log)."},
    kEndOption,
    kPeriodOption,
    OptionSpec{.names = "--by", .dest = "by", .kind = ValueKind::kChoice, .choices = "title role subject mode impact tracker tag client day week month", .default_value = "title", .help = "The field to group by (tag: the tags an import kept)."},
    OptionSpec{.names = "--amounts", .dest = "amounts", .kind = ValueKind::kFlag, .help = "Add each row's amount at the hourly rates of rates.toml."},
    OptionSpec{.names = "--format", .dest = "fmt", .kind = ValueKind::kChoice, .choices = "table csv json", .default_value = "table"},
    OptionSpec{.names = "--running", .dest = "running", .kind = ValueKind::kFlag, .help = "Count the running session up to now."}};
constexpr ArgumentSpec kReportArguments[] = {
    ArgumentSpec{.dest = "filters", .required = false, .variadic = true, .metavar = "[FILTER]..."}};
constexpr OptionSpec kSessionsOptions[] = {
    OptionSpec{.names = "--from", .dest = "start", .metavar = "WHEN", .help = "First day; alone, it runs to today (default: this week)."},
    kEndOption,
    kPeriodOption};
constexpr ArgumentSpec kSessionsArguments[] = {
    ArgumentSpec{.dest = "filters", .required = false, .variadic = true, .metavar = "[FILTER]..."}};
constexpr OptionSpec kSplitOptions[] = {
    kLaterOption};
constexpr ArgumentSpec kSplitArguments[] = {
    ArgumentSpec{.dest = "when", .metavar = "DAY"},
    ArgumentSpec{.dest = "number", .kind = ValueKind::kInteger, .metavar = "N"},
    ArgumentSpec{.dest = "at_text", .metavar = "AT"}};
constexpr OptionSpec kStartOptions[] = {
    kRoleOption,
    kSubjectOption,
    kModeOption,
    kImpactOption,
    kTrackersOption,
    kNoteOption,
    OptionSpec{.names = "--at", .dest = "at", .metavar = "WHEN", .help = R"~(When the session started: "9:30", "10 minutes ago", or, when no session runs, an earlier day: "yesterday 17:00" (default: now).)~"},
    OptionSpec{.names = "--since", .dest = "since", .metavar = "WHEN", .hidden = true},
    kLaterOption,
    OptionSpec{.names = "-f --force", .dest = "force", .kind = ValueKind::kFlag, .help = "Record a role, subject, mode, impact or tracker that the day's plans do not offer."}};
constexpr ArgumentSpec kStartArguments[] = {
    ArgumentSpec{.dest = "title", .required = false}};
constexpr OptionSpec kStatusOptions[] = {
    OptionSpec{.names = "--json", .dest = "as_json", .kind = ValueKind::kFlag, .help = "One JSON object, for scripts and status bars."},
    OptionSpec{.names = "-q --quiet", .dest = "quiet", .kind = ValueKind::kFlag, .help = "Print nothing; exit 0 when a session runs, 1 when none."}};
constexpr OptionSpec kStopOptions[] = {
    OptionSpec{.names = "--at", .dest = "at", .metavar = "WHEN", .help = R"~(When the session ended: "9:28", "yesterday 18:00", "2026-12-11 18:00" (default: now).)~"},
    OptionSpec{.names = "--allow-overlap", .dest = "allow_overlap", .kind = ValueKind::kFlag, .help = "Close a session left open even where it overlaps a later one."},
    kLaterOption};
constexpr OptionSpec kTrackOptions[] = {
    kRoleOption,
    kSubjectOption,
    kModeOption,
    kImpactOption,
    kTrackersOption,
    kNoteOption,
    kForceOption,
    kAllowOverlapOption,
    OptionSpec{.names = "--fill", .dest = "fill", .kind = ValueKind::kFlag, .help = "Extend the session back to the end of the one before it and on to the start of the one after it."},
    OptionSpec{.names = "--adjust", .dest = "adjust", .kind = ValueKind::kFlag, .help = "Trim the sessions it overlaps (one inside it is removed), each change shown."},
    kLaterOption};
constexpr ArgumentSpec kTrackArguments[] = {
    ArgumentSpec{.dest = "start_text", .metavar = "FROM"},
    ArgumentSpec{.dest = "end_text", .metavar = "TO"},
    ArgumentSpec{.dest = "title", .required = false}};
constexpr OptionSpec kWeekOptions[] = {
    kByOption};
constexpr ArgumentSpec kWeekArguments[] = {
    ArgumentSpec{.dest = "when", .required = false, .metavar = "[DAY]"}};

constexpr CommandSpec kCommands[] = {
    CommandSpec{.path = "cancel",
                .module = "record",
                .effect = Effect::kWrites,
                .front = Front::kNative,
                .help = R"~(Drop the running session, as if it had never started.

The running session is today's, else the one started last on an earlier
day that is still open (`start --at "2026-12-11 18:00"` begins one there).


Example:
  quor start "Wrong thing" && quor cancel)~"},
    CommandSpec{.path = "confirm",
                .module = "record",
                .effect = Effect::kWrites,
                .arguments = kDeleteArguments,
                .help = R"~(Keep session N of DAY as work: one the next start closed after it ran longer than long_session_hours.

Such a session is most likely a stop forgotten: start marks it (its note
ends with "[unconfirmed: closed by the next start]"), and until it is
confirmed day, week, report and check flag it and its day's timesheets are
refused. To give it its real end instead, use `quor modify DAY N --end
HH:MM`, or `quor stop --at 'DAY HH:MM'` for one carried past midnight. A
session carried over several days is confirmed on all of them.


Example:
  quor confirm yesterday 2)~"},
    CommandSpec{.path = "continue",
                .module = "record",
                .effect = Effect::kWrites,
                .front = Front::kNative,
                .native_values = "at force which",
                .options = kContinueOptions,
                .arguments = kContinueArguments,
                .help = R"~(Start a new session with the fields of an earlier one.

Without an argument the last session is continued; N names session N of
today's timeline (as `quor day` numbers it) and TITLE the latest session
with that title.


Example:
  quor continue && quor continue 2 && quor continue "Write report")~"},
    CommandSpec{.path = "day",
                .module = "day",
                .effect = Effect::kReads,
                .front = Front::kNative,
                .native_values = "when",
                .arguments = kDayArguments,
                .help = R"~(Show a day's sessions as a table, with a bar of its hours.

WHEN is a date in plain words: "yesterday", "last friday", "2025-03-04"
(default: today).


Example:
  quor day yesterday)~"},
    CommandSpec{.path = "delete",
                .module = "record",
                .effect = Effect::kWrites,
                .arguments = kDeleteArguments,
                .help = R"~(Delete session N of DAY (the row number `quor day DAY` shows, from 1).


Example:
  quor delete today 3)~"},
    CommandSpec{.path = "edit",
                .module = "edit",
                .effect = Effect::kWrites,
                .arguments = kEditArguments,
                .help = R"~(Edit a day's log file in $EDITOR.

After the editor closes, the text is read back and checked: keys the log
does not know, an end before its start, more than one running session,
overlaps and values outside the day's plans are named with their line.
You can edit again or keep the previous text (overlaps and unplanned
values may also be saved as they are). A file that does not read opens
as it is, with the reason above it. The text is saved only if the file
did not change meanwhile.


Example:
  EDITOR=nano quor edit yesterday)~"},
    CommandSpec{.path = "export",
                .module = "export",
                .effect = Effect::kReads,
                .front = Front::kNative,
                .native_values = "start end period fmt output",
                .options = kExportOptions,
                .help = R"~(Export every session of a range of days.

iCalendar output holds one event per closed session, for calendar
applications; CSV and JSON include running sessions with an empty end.
timewarrior writes the JSON `timew import` reads (the tags an import
kept, then the plan values, trackers and their client; the title, unless
it is a tag, and the note as annotation), watson a frames file of the
closed sessions (the title as project, the same tags).


Example:
  quor export --period 2025-03 --format ical -o march.ics
  quor export --from 2020-01-01 --format watson -o ~/.config/watson/frames)~"},
    CommandSpec{.path = "gaps",
                .module = "views",
                .effect = Effect::kReads,
                .front = Front::kNative,
                .native_values = "start end period minimum",
                .options = kGapsOptions,
                .help = R"~(Show the unrecorded time between a day's first start and its last end.


Example:
  quor gaps --period "this week" --min 5)~"},
    CommandSpec{.path = "import",
                .module = "import_",
                .effect = Effect::kWrites,
                .options = kImportOptions,
                .arguments = kImportArguments,
                .help = R"~(Import a Timewarrior, Watson, klog or CSV history.


SOURCE and PATH:
  timewarrior  $TIMEWARRIORDB or ~/.timewarrior, a data file, or `timew export` JSON
  watson       $WATSON_DIR or ~/.config/watson, a frames file, or `watson log --json`
  klog         a .klg file or a directory of them
  csv          a Toggl, Clockify or quor CSV export (other headers: --columns)
PATH - reads standard input. Every session is checked as `quor track`
checks it; importing again adds only what is new.


Example:
  quor import timewarrior --dry-run && quor import timewarrior
  timew export | quor import timewarrior -
  quor import watson --project-as client)~"},
    CommandSpec{.path = "join",
                .module = "reshape",
                .effect = Effect::kWrites,
                .options = kJoinOptions,
                .arguments = kJoinArguments,
                .help = R"~(Join session N of DAY with the next one into one session.

The joined session runs from N's start to the next one's end, over any gap
between them, with N's title and fields; the notes are kept, one after the
other.


Example:
  quor join today 2)~"},
    CommandSpec{.path = "modify",
                .module = "record",
                .effect = Effect::kWrites,
                .options = kModifyOptions,
                .arguments = kModifyArguments,
                .help = R"~(Change session N of DAY: its times, title or fields.

N is the row number `quor day DAY` shows, from 1. Times are on DAY unless
they name another day; an empty value ("") clears a field. -t adds a
tracker (or a tag, tags:TAG) to the session's; --set-trackers replaces them.
A new title takes the role, subject, mode, impact and trackers of the day's
session hint of that title, as `start` does, for the fields not given.


Example:
  quor modify yesterday 2 --end 17:45 --role engineer
  quor modify today 1 -t tags:meeting)~"},
    CommandSpec{.path = "month",
                .module = "views",
                .effect = Effect::kReads,
                .front = Front::kNative,
                .native_values = "when by",
                .options = kMonthOptions,
                .arguments = kMonthArguments,
                .help = R"~(Show each day of a month with its total time.

MONTH is "2026-12", "last month" or any day of the month (default: this
month).


Example:
  quor month 2026-12 --by tracker)~"},
    CommandSpec{.path = "move",
                .module = "reshape",
                .effect = Effect::kWrites,
                .options = kMoveOptions,
                .arguments = kMoveArguments,
                .help = R"~(Move session N of DAY to start at TO, keeping its length.

TO is a time in plain words; a bare time ("14:00") is on DAY, and
"tomorrow 9:00" or "2026-12-01 9:00" moves it to another day. A session
that then runs past midnight is split into each day's log.


Example:
  quor move yesterday 3 14:00
  quor move 2026-12-11 2 "2026-12-14 9:00")~"},
    CommandSpec{.path = "rename",
                .module = "rename",
                .effect = Effect::kWrites,
                .options = kRenameOptions,
                .arguments = kRenameArguments,
                .help = R"~(Rename a role, subject, mode or impact value in every log.

The usage counts are shown first; values match exactly, case included.


Example:
  quor rename role acme:dev acme:engineer --plans --dry-run)~"},
    CommandSpec{.path = "report",
                .module = "report",
                .effect = Effect::kReads,
                .front = Front::kNative,
                .native_values = "start end period by fmt running filters amounts",
                .options = kReportOptions,
                .arguments = kReportArguments,
                .help = R"~(Total the recorded time, grouped by one field.

A FILTER is FIELD=VALUE, FIELD!=VALUE or FIELD~TEXT (contains, any case)
on title, role, impact, mode, subject, note, client or tracker; all of
them must hold. A session's client is the plan its values and trackers
name (acme:engineer is acme's). --by day, week or month gives the totals
of each in time order. --amounts prices each row at the rates of
rates.toml in the ledger. The running session is left out, and a line
says so, unless --running counts it up to now.


Example:
  quor report --from "last monday" --by role subject~report
  quor report --period today --running
  quor report --period "last month" --by week
  quor report --period "last week" --by client --amounts)~"},
    CommandSpec{.path = "sessions",
                .module = "sessions",
                .effect = Effect::kReads,
                .front = Front::kNative,
                .native_values = "start end period filters",
                .options = kSessionsOptions,
                .arguments = kSessionsArguments,
                .help = R"~(List every session of a range of days, with the DAY and N that modify,
delete, split, join and move take.

A FILTER is FIELD=VALUE, FIELD!=VALUE or FIELD~TEXT on title, role, impact,
mode, subject, note, client or tracker, as in report; N stays the
session's row in its day.


Example:
  quor sessions --period "last week" role=engineer
  quor sessions --from 2026-12-01 title~review)~"},
    CommandSpec{.path = "split",
                .module = "reshape",
                .effect = Effect::kWrites,
                .options = kSplitOptions,
                .arguments = kSplitArguments,
                .help = R"~(Cut session N of DAY in two at AT; both parts keep its title and fields.

N is the row `quor day DAY` (or `quor sessions`) shows; AT is a time on
DAY, "12:30", strictly inside the session.


Example:
  quor split yesterday 2 12:30)~"},
    CommandSpec{.path = "start",
                .module = "tracking",
                .effect = Effect::kWrites,
                .front = Front::kNative,
                .native_values = "at force impact later mode note role since subject title trackers",
                .options = kStartOptions,
                .arguments = kStartArguments,
                .help = R"~(Start a session, stopping the running one.

Values are checked against the day's plans: a bare value such as
"engineer" stands for the one plan value it names ("acme:engineer"), and a
close miss gets a suggestion. A TITLE that matches a session hint of the
plans fills in the hint's role, subject, mode, impact and trackers.


Example:
  quor start "Write report" --role engineer -t PRJ-12 --at "10 minutes ago"
  quor start "Late call" --at "yesterday 21:00" && quor stop --at "yesterday 22:15")~"},
    CommandSpec{.path = "status",
                .module = "tracking",
                .effect = Effect::kReads,
                .front = Front::kNative,
                .native_values = "as_json quiet",
                .options = kStatusOptions,
                .help = R"~(Show the running session, its elapsed time and today's total.

`quor` alone shows it too. For scripts and prompts: --json prints one
JSON object ("running" is null when nothing runs; "start" is when the
session began, on an earlier day too, with its offset); -q prints nothing
and exits 0 when a session runs, 1 when none does.


Example:
  quor status --json
  quor status -q && echo busy)~"},
    CommandSpec{.path = "stop",
                .module = "tracking",
                .effect = Effect::kWrites,
                .front = Front::kNative,
                .native_values = "allow_overlap at later",
                .options = kStopOptions,
                .help = R"~(Stop the running session, or one left open on an earlier day.


Example:
  quor stop --at 17:45 && quor day
  quor stop --at "2026-12-11 18:00")~"},
    CommandSpec{.path = "track",
                .module = "record",
                .effect = Effect::kWrites,
                .front = Front::kNative,
                .native_values = "allow_overlap end_text force impact later mode note role "
                                 "start_text subject title trackers",
                .options = kTrackOptions,
                .arguments = kTrackArguments,
                .help = R"~(Record a finished session on any day.

FROM and TO are times in plain words: "9:30", "9am", "yesterday 17:00",
"monday 9:00", "2026-12-01 22:00"; TO may be "24:00". A session that ends
on a later day is split at midnight into each day's log. --fill closes the
gaps to the sessions before and after it; --adjust makes room for it by
trimming the sessions it overlaps, in the same change (one undo).


Example:
  quor track "yesterday 14:00" "yesterday 15:30" "Client call" --role engineer
  quor track "yesterday 22:00" 01:30 "Release"
  quor track 10:05 11:55 "Review" --fill)~"},
    CommandSpec{.path = "week",
                .module = "views",
                .effect = Effect::kReads,
                .front = Front::kNative,
                .native_values = "when by",
                .options = kWeekOptions,
                .arguments = kWeekArguments,
                .help = R"~(Show each day of a week (Monday to Sunday) with its total time.

DAY is any day of the week, "last week" or an ISO week "2026-W50"
(default: this week).


Example:
  quor week "last week" --by role)~"}};

}  // namespace

std::span<const CommandSpec> session_commands() { return kCommands; }

}  // namespace quor::front
