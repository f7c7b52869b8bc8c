// The table's root and its commands over the ledger itself: setting it up,
// its settings, plans, identities, timesheets and history.
#include "command_parts.hpp"

namespace quor::front {
namespace {

constexpr OptionSpec kRootOptions[] = {
    OptionSpec{.names = "-L --ledger", .dest = "ledger", .metavar = "DIR", .envvar = "QUOR_DIR", .help = "The ledger directory (default: $QUOR_DIR, else ~/.quor)."},
    OptionSpec{.names = "--version", .dest = "version", .kind = ValueKind::kFlag, .eager = true, .help = "Show the version and exit."}};
constexpr OptionSpec kCheckOptions[] = {
    OptionSpec{.names = "--fix", .dest = "fix", .kind = ValueKind::kFlag, .help = "Remove temporaries of writes that did not finish and a stale git lock, rewrite public key files from their private keys and narrow permissions."}};
constexpr ArgumentSpec kConfigArguments[] = {
    ArgumentSpec{.dest = "key", .required = false},
    ArgumentSpec{.dest = "value", .required = false}};
constexpr OptionSpec kHistoryOptions[] = {
    OptionSpec{.names = "-n", .dest = "count", .kind = ValueKind::kInteger, .minimum = 1, .default_value = "10", .help = "How many changes to list."}};
constexpr OptionSpec kIdentityCreateOptions[] = {
    OptionSpec{.names = "--overwrite", .dest = "overwrite", .kind = ValueKind::kFlag, .help = "Replace an existing identity's keys."}};
constexpr ArgumentSpec kIdentityCreateArguments[] = {
    ArgumentSpec{.dest = "name"}};
constexpr OptionSpec kIdentityAddKeyOptions[] = {
    OptionSpec{.names = "--label", .dest = "label", .metavar = "LABEL", .help = "Names this machine's key in its file, keys/id_NAME+LABEL.pub (default: the host name)."}};
constexpr ArgumentSpec kIdentityAddKeyArguments[] = {
    ArgumentSpec{.dest = "name"}};
constexpr OptionSpec kIdentityExportOptions[] = {
    OptionSpec{.names = "-o --output", .dest = "output", .metavar = "FILE", .help = "Write the sealed key to FILE (owner-only) instead of printing it."}};
constexpr ArgumentSpec kIdentityExportArguments[] = {
    ArgumentSpec{.dest = "name"}};
constexpr OptionSpec kIdentityImportOptions[] = {
    OptionSpec{.names = "--overwrite", .dest = "overwrite", .kind = ValueKind::kFlag, .help = "Replace another key of the same name that this machine holds."}};
constexpr ArgumentSpec kIdentityImportArguments[] = {
    ArgumentSpec{.dest = "file", .required = false}};
constexpr OptionSpec kIdentityDeleteOptions[] = {
    OptionSpec{.names = "-y --yes", .dest = "yes", .kind = ValueKind::kFlag, .help = "Do not ask for confirmation."}};
constexpr ArgumentSpec kIdentityDeleteArguments[] = {
    ArgumentSpec{.dest = "name"}};
constexpr ArgumentSpec kIdentityShowArguments[] = {
    ArgumentSpec{.dest = "name"}};
constexpr OptionSpec kInitOptions[] = {
    OptionSpec{.names = "--git", .dest = "with_git", .kind = ValueKind::kFlag, .help = "Keep the ledger's history with git (the default; see 'quor history')."},
    OptionSpec{.names = "--no-history", .dest = "no_history", .kind = ValueKind::kFlag, .help = "Keep no history: no undo ('quor history enable' turns it on later)."},
    OptionSpec{.names = "--from", .dest = "url", .metavar = "URL", .help = "Join the ledger kept at this git remote (another machine's)."},
    OptionSpec{.names = "--timezone", .dest = "zone", .metavar = "NAME", .help = "The ledger's time zone, e.g. Europe/Berlin (default: the system's, from $TZ or /etc/localtime)."}};
constexpr ArgumentSpec kInitArguments[] = {
    ArgumentSpec{.dest = "directory", .required = false, .metavar = "[DIR]"}};
constexpr OptionSpec kPlansOptions[] = {
    OptionSpec{.names = "--pull", .dest = "pull_first", .kind = ValueKind::kFlag, .help = "First fetch the day's plan from each plan source."}};
constexpr ArgumentSpec kPlansArguments[] = {
    ArgumentSpec{.dest = "when", .required = false, .metavar = "[WHEN]"}};
constexpr OptionSpec kRemoteAddOptions[] = {
    OptionSpec{.names = "--mail", .dest = "mail", .metavar = "ADDRESS", .help = "Mail each timesheet to ADDRESS (needs --from and --host)."},
    OptionSpec{.names = "--webhook", .dest = "webhook", .metavar = "URL", .help = "POST each timesheet to URL."},
    OptionSpec{.names = "--outbox", .dest = "outbox", .metavar = "DIR", .help = "Write each timesheet into the folder DIR."},
    OptionSpec{.names = "-c --client", .dest = "client", .metavar = "PLAN", .help = "Whose sessions go: the plan they name (default: NAME)."},
    OptionSpec{.names = "--actor", .dest = "actor", .metavar = "NAME", .help = "The person the timesheets are for, as the receiver sees it."},
    OptionSpec{.names = "--require-signature", .dest = "signers", .multiple = true, .metavar = "IDENTITY", .help = "Refuse to send a timesheet this identity has not signed (repeatable)."},
    OptionSpec{.names = "--from", .dest = "sender", .metavar = "ADDRESS", .help = "With --mail: the sender's address."},
    OptionSpec{.names = "--host", .dest = "host", .metavar = "HOST", .help = "With --mail: the mail server."},
    OptionSpec{.names = "--port", .dest = "port", .kind = ValueKind::kInteger, .minimum = 1, .help = "With --mail: the server's port (default: 587, 465 with --security tls)."},
    OptionSpec{.names = "--security", .dest = "security", .metavar = "KIND", .help = "With --mail: starttls (default), tls or none."},
    OptionSpec{.names = "--username", .dest = "username", .metavar = "NAME", .help = "With --mail: log in as NAME (over TLS only)."},
    OptionSpec{.names = "--password-env", .dest = "password_env", .metavar = "VAR", .help = "With --mail: the environment variable holding the password."},
    OptionSpec{.names = "--token-env", .dest = "token_env", .metavar = "VAR", .help = "With --webhook: the environment variable holding a bearer token."},
    OptionSpec{.names = "--ca-file", .dest = "ca_file", .kind = ValueKind::kFile, .metavar = "FILE", .help = "With --mail or --webhook: trust the certificates of this file (a CA of your own)."}};
constexpr ArgumentSpec kRemoteAddArguments[] = {
    ArgumentSpec{.dest = "name"}};
constexpr OptionSpec kSyncOptions[] = {
    OptionSpec{.names = "--remote", .dest = "url", .metavar = "URL", .help = "The remote repository to sync with (remembered; needed the first time)."}};
constexpr OptionSpec kTimesheetCompileOptions[] = {
    kStartOption,
    kEndOption,
    kPeriodOption,
    kAudiencesOption,
    OptionSpec{.names = "--allow-running", .dest = "allow_running", .kind = ValueKind::kFlag, .help = "Compile a day whose log has a running session (it has no end yet)."},
    OptionSpec{.names = "--allow-empty", .dest = "allow_empty", .kind = ValueKind::kFlag, .help = "Compile a timesheet for a day without a session for the audience."},
    OptionSpec{.names = "--force", .dest = "force", .kind = ValueKind::kFlag, .help = "Recompile a signed timesheet whose sessions have not changed, and compile sessions that overlap or hold a merge's note."}};
constexpr ArgumentSpec kTimesheetCompileArguments[] = {
    ArgumentSpec{.dest = "when", .required = false, .metavar = "[WHEN]"}};
constexpr ArgumentSpec kTimesheetFailedArguments[] = {
    ArgumentSpec{.dest = "when", .required = false, .metavar = "[WHEN]"}};
constexpr ArgumentSpec kTimesheetListArguments[] = {
    ArgumentSpec{.dest = "when", .required = false, .metavar = "[WHEN]"}};
constexpr OptionSpec kTimesheetSendOptions[] = {
    OptionSpec{.names = "-a --audience", .dest = "audiences", .multiple = true, .required = true, .metavar = "ID", .help = "The audience to send to (repeatable)."},
    OptionSpec{.names = "-i --identity", .dest = "identities", .multiple = true, .metavar = "NAME", .help = "Sign each timesheet with this identity (repeatable)."},
    OptionSpec{.names = "--yes", .dest = "yes", .kind = ValueKind::kFlag, .help = "Send without asking (for scripts)."},
    OptionSpec{.names = "--force", .dest = "force", .kind = ValueKind::kFlag, .help = "Send days whose sessions overlap (an hour billed twice) or hold a merge's note."},
    OptionSpec{.names = "--offline", .dest = "offline", .kind = ValueKind::kFlag, .help = "Do not sync first, on a ledger that syncs (a day another machine sent may go twice)."}};
constexpr ArgumentSpec kTimesheetSendArguments[] = {
    ArgumentSpec{.dest = "period", .metavar = "PERIOD"}};
constexpr OptionSpec kTimesheetSummaryOptions[] = {
    OptionSpec{.names = "--period", .dest = "period", .required = true, .metavar = "PERIOD", .help = "The days of " QUOR_PERIOD_FORMS "."},
    OptionSpec{.names = "-a --audience", .dest = "audiences", .multiple = true, .required = true, .metavar = "ID", .help = "The audience whose sessions are summed (repeatable)."},
    OptionSpec{.names = "--format", .dest = "fmt", .kind = ValueKind::kChoice, .choices = "table csv json", .default_value = "table"}};
constexpr OptionSpec kTimesheetUnsentOptions[] = {
    OptionSpec{.names = "--period", .dest = "period", .required = true, .metavar = "PERIOD", .help = "The days of " QUOR_PERIOD_FORMS "."},
    kAudiencesOption};
constexpr OptionSpec kTimesheetSignOptions[] = {
    kStartOption,
    kEndOption,
    kPeriodOption,
    kAudiencesOption,
    OptionSpec{.names = "-i --identity", .dest = "identities", .multiple = true, .required = true, .metavar = "NAME", .help = "The identity to sign with (repeatable)."}};
constexpr ArgumentSpec kTimesheetSignArguments[] = {
    ArgumentSpec{.dest = "when", .required = false, .metavar = "[WHEN]"}};
constexpr ArgumentSpec kTimesheetStaleArguments[] = {
    ArgumentSpec{.dest = "when", .required = false, .metavar = "[WHEN]"}};
constexpr OptionSpec kTimesheetSubmitOptions[] = {
    kStartOption,
    kEndOption,
    kPeriodOption,
    kAudiencesOption,
    OptionSpec{.names = "--force", .dest = "force", .kind = ValueKind::kFlag, .help = "Send a timesheet that is stale or empty, without the signatures its remote or the last one sent had, or with a signature that does not hold."}};
constexpr ArgumentSpec kTimesheetSubmitArguments[] = {
    ArgumentSpec{.dest = "when", .required = false, .metavar = "[WHEN]"}};
constexpr OptionSpec kTrustOptions[] = {
    OptionSpec{.names = "--show", .dest = "show", .kind = ValueKind::kFlag, .help = "Only show what waits; trust nothing."},
    OptionSpec{.names = "--allow-control", .dest = "allow_control", .kind = ValueKind::kFlag, .help = "Trust a file holding control characters or escape sequences too."}};
constexpr OptionSpec kUndoOptions[] = {
    kDryRunOption,
    OptionSpec{.names = "--force", .dest = "force", .kind = ValueKind::kFlag, .help = "Undo a sync although it removes what another machine recorded."}};
constexpr OptionSpec kVerifyOptions[] = {
    OptionSpec{.names = "--key", .dest = "inline", .multiple = true, .metavar = "NAME=BASE64", .help = "A signer's public key, as `quor identity show` prints it (repeatable)."},
    OptionSpec{.names = "--keys", .dest = "folder", .kind = ValueKind::kDirectory, .metavar = "DIR", .help = "A folder of the signers' .pub files."},
    OptionSpec{.names = "--allow-unsigned", .dest = "allow_unsigned", .kind = ValueKind::kFlag, .help = "Pass a file that holds members no signature covers (they are still named)."},
    OptionSpec{.names = "--max-size", .dest = "max_size", .kind = ValueKind::kInteger, .minimum = 1, .metavar = "MB", .default_value = "16", .help = "Refuse a FILE larger than this many megabytes unread."}};
constexpr ArgumentSpec kVerifyArguments[] = {
    ArgumentSpec{.dest = "files", .kind = ValueKind::kFile, .variadic = true, .metavar = "FILE..."}};
constexpr OptionSpec kWatchOptions[] = {
    OptionSpec{.names = "--count", .dest = "count", .kind = ValueKind::kInteger, .minimum = 1, .metavar = "N", .help = "Stop after N changes (default: run until Ctrl-C)."}};

constexpr CommandSpec kCommands[] = {
    CommandSpec{.path = "",
                .group = true,
                .invoke_without_command = true,  // `quor` alone shows the status
                .options = kRootOptions,
                .epilog = "Run 'quor COMMAND --help' for a command's options and an example.",
                .help = R"~(Track your working time in a ledger of plain, editable files.

Alone, `quor` shows the status. Shell completion offers the commands,
their options and the day's titles, trackers and plan values: eval
"$(_QUOR_COMPLETE=bash_source quor)" in ~/.bashrc (zsh_source,
fish_source for those shells).


Example:
  quor init && quor start "Write report" --role engineer
  quor status
  quor stop && quor report --from "last monday" --by role)~"},
    CommandSpec{.path = "check",
                .module = "check",
                .effect = Effect::kReads,
                .changing_option = "--fix",
                .options = kCheckOptions,
                .help = R"~(Read every file of the ledger and report what is wrong, one line each.

Exit status 1 when anything is reported (with --fix: anything left that
it could not repair).


Example:
  quor check && quor check --fix)~"},
    CommandSpec{.path = "config",
                .module = "config",
                .effect = Effect::kReads,
                .changing_arguments = 2,
                .arguments = kConfigArguments,
                .help = R"~(Show the settings, or show or set one.


Settings:
  timezone            the zone new days are recorded in (default: the system's)
  long_session_hours  hours after which a running session is called long (12)

The file keeps its comments and any other keys.


Example:
  quor config timezone Europe/Berlin
  quor config long_session_hours)~"},
    CommandSpec{.path = "history",
                .module = "history",
                .effect = Effect::kOwnHistory,
                .group = true,
                .invoke_without_command = true,
                .options = kHistoryOptions,
                .help = R"~(List the ledger's recorded changes, newest first: when, what, which days.


Example:
  quor history -n 5)~"},
    CommandSpec{.path = "history enable",
                .module = "history",
                .effect = Effect::kOwnHistory,
                .help = R"~(Keep the ledger's history with git: every change becomes one entry.

The ledger's current files become the first entry. Secret keys and plugin
state are never recorded.


Example:
  quor history enable && quor history)~"},
    CommandSpec{.path = "identity",
                .module = "identity",
                .effect = Effect::kWrites,
                .group = true,
                .help = R"~(Create, show, list and delete signing identities, and sign as one
identity from several machines (add-key, or export and import).


Example:
  quor identity create alice
  quor timesheet sign --identity alice)~"},
    CommandSpec{.path = "identity add-key",
                .module = "identity",
                .effect = Effect::kWrites,
                .options = kIdentityAddKeyOptions,
                .arguments = kIdentityAddKeyArguments,
                .help = R"~(Sign as NAME from this machine with a key of its own.

For an identity another machine created (its keys/id_NAME.pub came with
a sync): this machine's new key is published beside it as
keys/id_NAME+LABEL.pub, and a sheet signed with either key verifies.
Give the receivers the new key too (quor identity show NAME).


Example:
  quor identity add-key fran --label desktop)~"},
    CommandSpec{.path = "identity create",
                .module = "identity",
                .effect = Effect::kWrites,
                .options = kIdentityCreateOptions,
                .arguments = kIdentityCreateArguments,
                .help = R"~(Create the identity NAME and print its public key.


Example:
  quor identity create alice)~"},
    CommandSpec{.path = "identity delete",
                .module = "identity",
                .effect = Effect::kWrites,
                .options = kIdentityDeleteOptions,
                .arguments = kIdentityDeleteArguments,
                .help = R"~(Delete the identity NAME and its keys (asks first).


Example:
  quor identity delete alice --yes)~"},
    CommandSpec{.path = "identity export",
                .module = "identity",
                .effect = Effect::kReads,
                .options = kIdentityExportOptions,
                .arguments = kIdentityExportArguments,
                .help = R"~(Print the secret key of NAME sealed with a passphrase.

The passphrase is asked for, or read from QUOR_IDENTITY_PASSPHRASE.
Carry the line to another machine and run quor identity import there:
both machines then sign with the same key.


Example:
  quor identity export fran -o fran.key)~"},
    CommandSpec{.path = "identity import",
                .module = "identity",
                .effect = Effect::kWrites,
                .options = kIdentityImportOptions,
                .arguments = kIdentityImportArguments,
                .help = R"~(Keep a key that quor identity export sealed (FILE, or standard input).

The passphrase is asked for, or read from QUOR_IDENTITY_PASSPHRASE.
A key that is none of the keys the ledger publishes for its name is
refused.


Example:
  quor identity import fran.key)~"},
    CommandSpec{.path = "identity list",
                .module = "identity",
                .effect = Effect::kReads,
                .help = R"~(List the identities, one name a line.


Example:
  quor identity list)~"},
    CommandSpec{.path = "identity show",
                .module = "identity",
                .effect = Effect::kReads,
                .arguments = kIdentityShowArguments,
                .help = R"~(Print the public key of NAME, as its .pub file holds it, and its key id.

Then the keys it signs with on other machines, each with its file.

This is what a receiver needs to check your signatures
(quor verify --key NAME=KEY).


Example:
  quor identity show alice)~"},
    CommandSpec{.path = "init",
                .module = "init",
                .effect = Effect::kOwnHistory,
                .options = kInitOptions,
                .arguments = kInitArguments,
                .help = R"~(Create a new ledger and say where it is.

DIR defaults to the ledger option, $QUOR_DIR, or ~/.quor. The ledger keeps
its history with git, so that 'quor undo' works from the first change;
--no-history opts out.


Example:
  quor init ~/work-ledger && export QUOR_DIR=~/work-ledger
  quor init --timezone Europe/Berlin
  quor init --from git@example.org:me/ledger.git)~"},
    CommandSpec{.path = "plans",
                .module = "plans",
                .effect = Effect::kReads,
                .changing_option = "--pull",
                .front = Front::kNative,
                .native_values = "when",
                .options = kPlansOptions,
                .arguments = kPlansArguments,
                .help = R"~(Show the plans, vocabulary and session hints in force on a day.


Example:
  quor plans --pull && quor plans tomorrow)~"},
    CommandSpec{.path = "remote",
                .module = "remote",
                .effect = Effect::kWrites,
                .group = true,
                .help = R"~(Add the remotes timesheets are sent to.


Example:
  quor remote add acme --outbox ~/outbox/acme)~"},
    CommandSpec{.path = "remote add",
                .module = "remote",
                .effect = Effect::kWrites,
                .options = kRemoteAddOptions,
                .arguments = kRemoteAddArguments,
                .help = R"~(Add the remote NAME: where the timesheets of a client go.

Give one of --mail, --webhook or --outbox; the audiences that deliver
them come with quor. The file remotes/NAME.toml is written (an existing
one is never replaced); passwords and tokens stay in the environment
variables it names.


Example:
  quor remote add acme-mail --mail timesheets@acme.example --from me@example.org --host smtp.example.org --username me@example.org --password-env QUOR_MAIL_PASSWORD -c acme
  quor remote add acme-hook --webhook https://hooks.acme.example/ts -c acme
  quor remote add acme --outbox ~/outbox/acme)~"},
    CommandSpec{.path = "sync",
                .module = "history",
                .effect = Effect::kOwnHistory,
                .options = kSyncOptions,
                .help = R"~(Record pending changes, then fetch, merge and push the ledger's history.

Days changed on both machines merge session by session; a value edited
differently on both is kept in the session's note and reported.


Example:
  quor sync --remote git@example.org:me/ledger.git)~"},
    CommandSpec{.path = "timesheet",
                .module = "timesheet",
                .effect = Effect::kWrites,
                .group = true,
                .help = R"~(Compile a day's log into timesheets, sign them and submit them.


Example:
  quor timesheet compile yesterday
  quor timesheet sign yesterday --identity alice
  quor timesheet submit yesterday
  quor timesheet send "last week" -a acme -i alice)~"},
    CommandSpec{.path = "timesheet compile",
                .module = "timesheet",
                .effect = Effect::kWrites,
                .options = kTimesheetCompileOptions,
                .arguments = kTimesheetCompileArguments,
                .help = R"~(Compile a day's log, or each day's of a period, for each audience.

A day without a session for an audience is skipped and said, unless
--allow-empty. A day whose sessions for the audience overlap or hold
a note a merge left ("[other title: ...]"), or whose sessions for the
audience overlap another client's or a session without a client (the
same hour billed twice), is refused, unless --force.
A signed timesheet whose sessions have not changed since it was
compiled is kept as it is; one whose sessions changed is replaced by an
unsigned one.


Example:
  quor timesheet compile yesterday --audience acme
  quor timesheet compile --period "last week" -a acme)~"},
    CommandSpec{.path = "timesheet failed",
                .module = "timesheet",
                .effect = Effect::kReads,
                .arguments = kTimesheetFailedArguments,
                .help = R"~(List timesheets whose submission failed.


Example:
  quor timesheet failed)~"},
    CommandSpec{.path = "timesheet list",
                .module = "timesheet",
                .effect = Effect::kReads,
                .arguments = kTimesheetListArguments,
                .help = R"~(List stored timesheets, of one day or all.


Example:
  quor timesheet list)~"},
    CommandSpec{.path = "timesheet send",
                .module = "timesheet_send",
                .effect = Effect::kWrites,
                .options = kTimesheetSendOptions,
                .arguments = kTimesheetSendArguments,
                .help = R"~(Compile, sign and submit the timesheets of each day of PERIOD.

PERIOD is a day or a period as --period takes it ("last week",
"2026-12"), up to today. The days, their sessions and the total are
shown first, and the send is asked for once. Days without a session for
the audience are skipped; days already sent unchanged are left alone; a
day whose timesheet would not be current is compiled again. Nothing is
sent when a day has a running session, a merge's note, or sessions
that overlap (an audience's session overlapping another client's, or a
session without a client, bills that hour twice): resolve them first,
or pass --force to send them as they are. Nor is a day sent that holds
a session the next start closed after it ran too long, until it is
confirmed (quor confirm) or given its end.

On a ledger that syncs (history with a remote), the send syncs first, so
that a day another machine already sent is not sent again; when the
remote cannot be reached nothing is sent, unless --offline. With rates
(rates.toml), each sent day's line says its amount.


Example:
  quor timesheet send "last week" -a acme -i alice)~"},
    CommandSpec{.path = "timesheet sign",
                .module = "timesheet",
                .effect = Effect::kWrites,
                .options = kTimesheetSignOptions,
                .arguments = kTimesheetSignArguments,
                .help = R"~(Sign a day's stored timesheets, or a period's, with one or more identities.


Example:
  quor timesheet sign yesterday --identity alice
  quor timesheet sign --period "last week" -a acme -i alice)~"},
    CommandSpec{.path = "timesheet stale",
                .module = "timesheet",
                .effect = Effect::kReads,
                .arguments = kTimesheetStaleArguments,
                .help = R"~(List timesheets whose sessions changed after they were compiled.

Only the audience's own sessions count: a change to another client's
session of the same day leaves the timesheet current.


Example:
  quor timesheet stale && quor timesheet compile yesterday)~"},
    CommandSpec{.path = "timesheet unsent",
                .module = "timesheet_unsent",
                .effect = Effect::kReads,
                .options = kTimesheetUnsentOptions,
                .help = R"~(List the days of a period whose sessions an audience has not been sent.

A day is listed for an audience when it holds sessions of that audience
and no timesheet of it went out, or the sessions changed since the one
that went out. On a ledger kept on several machines, sync first: a day
sent from another machine counts once its record is here.


Example:
  quor timesheet unsent --period "last month"
  quor timesheet unsent --period 2026-11 -a acme)~"},
    CommandSpec{.path = "timesheet summary",
                .module = "timesheet_summary",
                .effect = Effect::kReads,
                .options = kTimesheetSummaryOptions,
                .help = R"~(What a period bills each audience: days, hours, rate and amount.

Each audience's sessions of the period, as its timesheets hold them, priced
with the rate in force on each session's day (rates.toml). A day whose
sessions overlap another client's is named: its hours would be billed twice.


Example:
  quor timesheet summary --period 2026-11 -a acme
  quor timesheet summary --period "last month" -a acme --format csv)~"},
    CommandSpec{.path = "timesheet submit",
                .module = "timesheet",
                .effect = Effect::kWrites,
                .options = kTimesheetSubmitOptions,
                .arguments = kTimesheetSubmitArguments,
                .help = R"~(Submit a day's stored timesheets, or a period's, through their audiences.

The outcome is recorded with each timesheet; see `quor timesheet failed`.
A timesheet whose sessions changed since it was compiled is refused, and
so is one without sessions. A timesheet without signatures is refused
when its remote file asks for them (require_signatures = ["alice"]) or
when the one it would replace was signed, and so is one whose signature
by an identity of this ledger no longer holds, unless --force.


Example:
  quor timesheet submit yesterday --audience acme)~"},
    CommandSpec{.path = "trust",
                .module = "trust",
                .effect = Effect::kOwnHistory,
                .options = kTrustOptions,
                .help = R"~(Show the plugins and remote files a sync brought, and trust them.

Plugins run code and remote files say where timesheets and secrets go,
so one that a sync or 'quor init --from' added or changed is not used
until you trust it. Each is shown as it changed since this machine last
trusted it (whole when it is new), then trusted as shown. A byte a
terminal would act on (an escape sequence that could hide a line) is
shown as a marked escape, and its file is not trusted without
--allow-control.


Example:
  quor trust --show && quor trust)~"},
    CommandSpec{.path = "undo",
                .module = "history",
                .effect = Effect::kOwnHistory,
                .options = kUndoOptions,
                .help = R"~(Take back the most recent change, as a new change.

A second undo takes back the change before it. Edits made outside quor
are recorded first and never discarded. Undoing a sync would remove what
another machine recorded, here and everywhere at the next sync: it is
refused unless forced.


Example:
  quor undo --dry-run && quor undo)~"},
    CommandSpec{.path = "verify",
                .module = "verify",
                .effect = Effect::kReads,
                .options = kVerifyOptions,
                .arguments = kVerifyArguments,
                .help = R"~(Check who signed each timesheet FILE and whether each signature holds.

Exits with 1 when a signature does not hold, a signer's key is unknown,
a file is not signed at all, or (without --allow-unsigned) a file holds
members that no signature covers.


Example:
  quor verify 2026-12-05.json --key alice=oTyQibjqOpmGZ8S3f8Blxussqgu9Wqkv13ve2FWGXRw=
  quor verify received/*.json --keys keys/)~"},
    CommandSpec{.path = "watch",
                .module = "watch",
                .effect = Effect::kReads,
                .options = kWatchOptions,
                .help = R"~(Show a live status line that follows changes to the ledger.

On a terminal the line is redrawn in place; in a pipe each change prints
one line. Ctrl-C ends it.


Example:
  quor watch)~"}};

}  // namespace

std::span<const CommandSpec> ledger_commands() { return kCommands; }

}  // namespace quor::front
