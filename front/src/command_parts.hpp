// Internal to the command table: the options several commands share, and the
// two halves of the table (command_table_sessions.cpp, command_table_ledger.cpp).
#pragma once

#include "quor/front/command_table.hpp"
#include "quor/front/typed_dates.hpp"

namespace quor::front {

// Options shared by several commands, kept as constexpr values so that each half of the command
// table can copy them into its own option arrays. The ledger half does this in its timesheet
// compile, sign and submit lists with --from, --to, --period and --audience. Both halves declared
// here are joined in command_table.cpp, ledger half first, into the one table the lookups walk.
inline constexpr OptionSpec kEndOption{.names = "--to", .dest = "end", .metavar = "WHEN", .help = "Last day, included."};
// The help text is built by string-literal concatenation, so QUOR_PERIOD_FORMS must expand to a
// string literal.
inline constexpr OptionSpec kPeriodOption{.names = "--period", .dest = "period", .metavar = "PERIOD", .help = "The days of " QUOR_PERIOD_FORMS "."};
inline constexpr OptionSpec kStartOption{.names = "--from", .dest = "start", .metavar = "WHEN", .help = "First day; alone, it runs to today (default: today)."};
inline constexpr OptionSpec kAllowOverlapOption{.names = "--allow-overlap", .dest = "allow_overlap", .kind = ValueKind::kFlag, .help = "Keep the session even where it overlaps another."};
// names holds each spelling of the option, separated by spaces.
inline constexpr OptionSpec kRoleOption{.names = "-r --role", .dest = "role", .help = "The role you work in."};
inline constexpr OptionSpec kSubjectOption{.names = "-s --subject", .dest = "subject", .help = "What you work on."};
inline constexpr OptionSpec kModeOption{.names = "-m --mode", .dest = "mode", .help = "How you work (deep work, meeting ...)."};
inline constexpr OptionSpec kImpactOption{.names = "-i --impact", .dest = "impact", .help = "What the work is for."};
// multiple lets the option repeat, so its dest collects a list of tracker IDs.
inline constexpr OptionSpec kTrackersOption{.names = "-t --tracker", .dest = "trackers", .multiple = true, .metavar = "ID", .help = "A tracker to book the time on (repeatable)."};
inline constexpr OptionSpec kNoteOption{.names = "-n --note", .dest = "note", .help = "A free note."};
inline constexpr OptionSpec kForceOption{.names = "-f --force", .dest = "force", .kind = ValueKind::kFlag, .help = "Record a role, subject, mode or impact the day's plans do not offer."};
inline constexpr OptionSpec kLaterOption{.names = "--later", .dest = "later", .kind = ValueKind::kFlag, .help = "Of a time the clocks show twice (when they go back), take the second."};
inline constexpr OptionSpec kByOption{.names = "--by", .dest = "by", .kind = ValueKind::kChoice, .choices = "title role subject mode impact tracker client", .help = "Split each day's time by the values of this field."};
inline constexpr OptionSpec kDryRunOption{.names = "--dry-run", .dest = "dry_run", .kind = ValueKind::kFlag, .help = "Show what would change, change nothing."};
inline constexpr OptionSpec kAudiencesOption{.names = "-a --audience", .dest = "audiences", .multiple = true, .metavar = "ID", .help = "Only this audience (repeatable; default: all)."};

// The root must come first: root_command() returns the front of the joined table, and the table
// starts with this half.
std::span<const CommandSpec> ledger_commands();   // the root first
std::span<const CommandSpec> session_commands();

}  // namespace quor::front
