// Internal to the front layer: the running session across the days it was
// carried over, sessions left open on earlier days, the day's total, and the
// warning for a session that ran too long.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quor/models/log.hpp"
#include "quor/workspace/workspace.hpp"

namespace quor::front {

// A session's part on one day.
struct Piece {
  CivilDate day;
  Session session;
};

// The running session of `log` with the days it was carried over from,
// oldest first: a session that starts at its day's midnight continues one
// with the same fields that ended the day before at 24:00 (or, in files
// written before 24:00 existed, at 23:59). Empty when nothing runs.
Result<std::vector<Piece>> chain(const Workspace& ws, const Log& log);
// The parts of `piece`'s session on the days before it that it was carried
// over from, oldest first (without `piece`).
Result<std::vector<Piece>> carried_before(const Workspace& ws, const Piece& piece);
// The parts of `session` (of `day`, ended at 24:00) on the later days it was
// carried into, oldest first, up to `today`.
Result<std::vector<Piece>> carried_on(const Workspace& ws, CivilDate today, CivilDate day,
                                      Session session);
// Marks as unconfirmed (unconfirmed.hpp) the parts `pieces` of a session that
// a start closed after it ran too long, each found by its start and fields
// (the last one's end is the start's). One write of every day.
Status mark_unconfirmed(const Workspace& ws, const std::vector<Piece>& pieces);

// Sessions left open on the FORGOTTEN_LOOKBACK days before `today`, oldest
// day first. Yesterday's last open session, before today's log exists, is
// the running one and not counted.
Result<std::vector<Piece>> forgotten(const Workspace& ws, CivilDate today);
// The same among `logs` (a range a command read), whatever their days.
Result<std::vector<Piece>> forgotten_in(const Workspace& ws, std::span<const Log> logs,
                                        CivilDate today);

// forgotten's sessions as warning lines.
Result<std::vector<std::string>> forgotten_warnings(const Workspace& ws, CivilDate today);

// The day's recorded time: running sessions count up to `now`, or not at
// all without it; a session ending before it starts counts nothing.
Nanos day_total(const Log& log, const std::optional<ZonedInstant>& now);

// Whether two sessions hold the same title, fields and trackers.
bool same_fields(const Session& a, const Session& b);

// The warning for the running `pieces` at `until` when they ran longer than
// the ledger's threshold (config.toml's long_session_hours, default 12), and
// the one for a threshold that is not a positive number, read only when
// something runs.
struct LongRunning {
  std::optional<std::string> setting_warning;
  std::optional<std::string> warning;
  // Adds the warnings set, in the order they are shown.
  void add_to(std::vector<std::string>& lines) const {
    for (const auto* line : {&setting_warning, &warning}) {
      if (*line) lines.push_back(**line);
    }
  }
};
LongRunning long_running(const Workspace& ws, const std::vector<Piece>& pieces,
                         const ZonedInstant& until);

}  // namespace quor::front
