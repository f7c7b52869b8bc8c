// `quor continue [N|TITLE]`: a new session, now or at --at, with the fields of
// an earlier one.
#include <algorithm>
#include <variant>

#include "common.hpp"
#include "retry.hpp"
#include "quor/front/commands.hpp"
#include "quor/front/texts.hpp"
#include "quor/front/unconfirmed.hpp"
#include "quor/utils/case_map.hpp"
#include "quor/utils/python_text.hpp"

namespace quor::front {

namespace {

// What finding the session to continue came to.
using Found = std::variant<Session, Error>;

// Row `number` (decimal digits, no leading zero) of today's sessions. A
// number of ten digits or more names no row of any day.
Found row_of_today(const Workspace& ws, CivilDate today, const std::string& number) {
  auto log = ws.log_manager()->get_log(today);
  if (!log) return log.error();
  auto sessions = rows(*log);
  size_t row = number.size() > 9 ? 0 : std::stoul(number);
  if (row < 1 || row > sessions.size()) {
    return Error(ErrorCode::not_found, no_such_row_error(today, number, sessions.size()));
  }
  return sessions[row - 1];
}

// The latest session, or the latest titled `which` (case folded), up to today.
Found latest(const Workspace& ws, CivilDate today, const std::optional<std::string>& which) {
  auto dates = ws.log_manager()->list_logs();
  if (!dates) return dates.error();
  std::string wanted = which ? fold_case_unicode(*which) : "";
  for (auto day = dates->rbegin(); day != dates->rend(); ++day) {
    if (*day > today) continue;
    auto log = ws.log_manager()->get_log(*day);
    if (!log) return log.error();
    auto sessions = rows(*log);
    for (auto s = sessions.rbegin(); s != sessions.rend(); ++s) {
      if (!which) return *s;
      if (fold_case_unicode(s->title.value_or("")) == wanted) return *s;
    }
  }
  if (!which) return Error(ErrorCode::not_found, nothing_to_continue_error());
  return Error(ErrorCode::not_found, no_title_to_continue_error(*which));
}

// N names a row of today in decimal digits of any script ("3", "٣");
// anything else is a title.
Found find(const Workspace& ws, CivilDate today, const std::optional<std::string>& which) {
  if (auto number = which ? decimal_number(*which) : std::nullopt) {
    return row_of_today(ws, today, *number);
  }
  return latest(ws, today, which);
}

}  // namespace

static FrontResult continue_once(const Workspace& ws, const ZonedInstant& now,
                                  const std::optional<std::string>& which, bool force,
                                  const std::optional<ZonedInstant>& at) {
  Found found = find(ws, now.local_date(), which);
  if (const auto* error = std::get_if<Error>(&found)) return failed(FrontResult{}, *error);
  const Session& session = std::get<Session>(found);
  StartValues values{session.title,  session.role,     session.subject, session.mode,
                     session.impact, session.trackers, unmarked_note(session.note)};
  FrontResult result = start(ws, now, values, force, at);
  if (!result.changes.empty()) result.changes = {continue_change(session)};
  return result;
}

FrontResult continue_(const Workspace& ws, const ZonedInstant& now,
                      const std::optional<std::string>& which, bool force,
                      const std::optional<ZonedInstant>& at) {
  return retried(ws, [&] { return continue_once(ws, now, which, force, at); });
}

}  // namespace quor::front
