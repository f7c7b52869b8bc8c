// `quor continue [N|TITLE]`: a new session, now or at --at, with the fields of
// an earlier one.
#include <algorithm>
#include <variant>

#include "front/common.hpp"
#include "quor/front/commands.hpp"
#include "quor/front/texts.hpp"

namespace quor::front {

namespace {

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What finding the session to continue came to.
struct Handover {};
using Found = std::variant<Session, Error, Handover>;

Found row_of_today(const Workspace& ws, CivilDate today, std::string_view digits) {
  if (digits.size() > 9) return Handover{};  // a number the core would not hold as Python does
  int number = std::stoi(std::string(digits));
  auto log = ws.log_manager()->get_log(today);
  if (!log) return log.error();
  auto sessions = rows(*log);
  if (number < 1 || static_cast<size_t>(number) > sessions.size()) {
    return Error(no_such_row_error(today, number, sessions.size()));
  }
  return sessions[number - 1];
}

// The latest session, or the latest titled `which` (case folded), up to today.
Found latest(const Workspace& ws, CivilDate today, const std::optional<std::string>& which) {
  auto dates = ws.log_manager()->list_logs();
  if (!dates) return dates.error();
  std::string wanted = which ? ascii_lower(*which) : "";
  for (auto day = dates->rbegin(); day != dates->rend(); ++day) {
    if (*day > today) continue;
    auto log = ws.log_manager()->get_log(*day);
    if (!log) return log.error();
    auto sessions = rows(*log);
    for (auto s = sessions.rbegin(); s != sessions.rend(); ++s) {
      if (!which) return *s;
      std::string title = s->title.value_or("");
      if (!is_ascii(title)) return Handover{};  // Unicode case folding is the Python's
      if (ascii_lower(title) == wanted) return *s;
    }
  }
  if (!which) return Error(nothing_to_continue_error());
  return Error(no_title_to_continue_error(*which));
}

Found find(const Workspace& ws, CivilDate today, const std::optional<std::string>& which) {
  if (which && !is_ascii(*which)) return Handover{};
  if (which && all_digits(*which)) return row_of_today(ws, today, *which);
  return latest(ws, today, which);
}

}  // namespace

FrontResult continue_(const Workspace& ws, const ZonedInstant& now,
                      const std::optional<std::string>& which, bool force,
                      const std::optional<ZonedInstant>& at) {
  Found found = find(ws, now.local_date(), which);
  if (std::holds_alternative<Handover>(found)) return handed_over();
  if (const auto* error = std::get_if<Error>(&found)) return failed(FrontResult{}, *error);
  const Session& session = std::get<Session>(found);
  StartValues values{session.title, session.role,     session.subject, session.mode,
                     session.impact, session.trackers, std::nullopt};
  FrontResult result = start(ws, now, values, force, at);
  if (!result.changes.empty()) result.changes = {continue_change(session)};
  return result;
}

}  // namespace quor::front
