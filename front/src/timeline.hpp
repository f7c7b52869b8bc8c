// Internal to the front layer: what every change to a day's sessions goes
// through (the corrections, and any command that records past time), so that
// each refuses the same mistakes with the same words.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common.hpp"
#include "quor/front/vocabulary.hpp"
#include "quor/front/corrections.hpp"
#include "quor/front/recording.hpp"
#include "quor/models/log.hpp"
#include "quor/workspace/workspace.hpp"

namespace quor::front {

// A session from `start` to `end` with `values`; `like` lends its reflection.
Session make_session(const ZonedInstant& start, const std::optional<ZonedInstant>& end,
                     const StartValues& values, const Session& like);
// A session's title, fields, trackers and note.
StartValues values_of(const Session& session);

// A session named by its day and row number: the day's log, its rows (in
// the order `quor day` numbers them) and the row.
struct Target {
  Log log;
  std::vector<Session> rows;
  Session session;
};
// no_such_row_error for a number outside 1..the day's count.
Result<Target> find_row(const Workspace& ws, CivilDate day, const RowNumber& row);
// The day's rows without its `number`th (from 1), in row order.
std::vector<Session> rows_without(const std::vector<Session>& rows, long long number);

// A result refused with `message`, nothing written.
FrontResult refused(std::string message, ErrorCode code = ErrorCode::conflict);
// Adds the warnings for sessions left open before `today` to `result`; on a
// failure, sets it instead.
void add_forgotten_warnings(const Workspace& ws, CivilDate today, FrontResult& result);

// The day of `log` with `sessions`, checked against the file as it was read.
Status write_day(const Workspace& ws, const Log& log, std::vector<Session> sessions);
// Several days' new logs in one write, in their order: every day is checked
// against its file as read before any is written, so a refusal leaves all as
// they were (LogManager::write_logs); one day is written as write_day does.
Status write_days(const Workspace& ws, const std::vector<Log>& days);

// `values`' role, subject, mode, impact and trackers checked against the
// plans of `day`, as start checks them. A value not given, or given as an
// empty text, is left unset.
Result<CheckOutcome> check_day_values(const Workspace& ws, CivilDate day, StartValues& values,
                                      bool force);

// The first instant of `day` in `zone`: its midnight, or the end of a gap
// that skips it.
std::optional<ZonedInstant> midnight(CivilDate day, const TimeZone* zone);

// Whether two entries are the same session: times, title, fields and trackers.
bool same_session(const Session& a, const Session& b);
// `log`'s sessions without the entries that are `session`.
std::vector<Session> without(const Log& log, const Session& session);

}  // namespace quor::front
