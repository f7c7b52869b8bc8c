// Sessions closed by the next start after running longer than the ledger's
// long_session_hours: most likely a stop forgotten, so not work until the
// user says it was.
//
// `start` (and `continue`) marks each part of such a session, on every day
// it was carried over, by ending its note with kUnconfirmedMark. The mark is
// a plain note to any reader of the day file, so the file stays as every
// reader reads it, and it travels with a sync and its merge like any note.
// `quor confirm DAY N` takes the mark off the session's parts (keeping it as
// it is); a new end given by `stop --at` or `modify --end` takes it off too.
// Until then `day` and `week` flag it, `report` and `check` name it, and a
// timesheet of its day is refused.
//
// The marks and the words are pure functions of a day's sessions; confirm
// writes as the other corrections do.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quor/front/commands.hpp"
#include "quor/front/corrections.hpp"
#include "quor/models/log.hpp"

namespace quor::front {

inline constexpr std::string_view kUnconfirmedMark = "[unconfirmed: closed by the next start]";

// Whether the session's note holds the mark.
bool is_unconfirmed(const Session& session);
// The note with the mark added at its end (one space after any text).
std::string marked_note(const std::optional<std::string>& note);
// The note without the mark; nullopt when nothing else was in it.
std::optional<std::string> unmarked_note(const std::optional<std::string>& note);

// A marked session of a day: its row number there (from 1, as `quor day`
// numbers them) and the session.
struct UnconfirmedRow {
  CivilDate day;
  long long number;
  Session session;
};
std::vector<UnconfirmedRow> unconfirmed_rows(const Log& log);

// "2026-12-15 session 1, 00:00-09:00 'Build', was closed by the next start
// and is not billed until confirmed: ..." with the commands that settle it.
std::string unconfirmed_problem(const UnconfirmedRow& row);
// The line `start` adds to the warning of the session it closed after it
// ran too long: how to keep it, or give its end (the warning's stop --at
// when it was `carried` over midnight, else modify --end).
std::string unconfirmed_after_start_line(const UnconfirmedRow& row, bool carried);
// The short line the views and `report` flag it with: "2026-12-15 session 1,
// 00:00-09:00 'Build', is unconfirmed: ... quor confirm 2026-12-15 1".
std::string unconfirmed_flag(const UnconfirmedRow& row);
// One problem per marked session of the day, in row order; given a
// timesheet's sessions `sheet`, only for those it holds (the same start and
// title), since a timesheet bills only its own.
std::vector<std::string> unconfirmed_problems(
    const Log& log, std::optional<std::span<const Session>> sheet = std::nullopt);

// `quor confirm DAY N`: the session kept as it is, the mark taken off its
// parts on every day it was carried over; a session without the mark is
// refused (invalid_input), naming the row.
FrontResult confirm(const Workspace& ws, const ZonedInstant& now, CivilDate day,
                    const RowNumber& row);

}  // namespace quor::front
