#include "quor/front/commands.hpp"

#include "common.hpp"
#include "retry.hpp"
#include "running.hpp"
#include "quor/front/texts.hpp"

namespace quor::front {

namespace {

// Adds the warnings for sessions left open before today; false on a
// failure, which is then set in `result`.
bool warn_forgotten(const Workspace& ws, CivilDate today, FrontResult& result) {
  auto lines = forgotten_warnings(ws, today);
  if (!lines) {
    result.failure = failure_of(lines.error());
    return false;
  }
  result.err.insert(result.err.end(), lines->begin(), lines->end());
  return true;
}

// Why `stop` found nothing to stop: a session left open on an earlier day
// when today has none, else the stop's own error.
Error stop_refusal(const Workspace& ws, CivilDate today, Error error) {
  auto found = forgotten(ws, today);
  if (!found) return found.error();
  if (found->empty()) return error;
  auto log = ws.log_manager()->get_log(today);
  if (!log) return log.error();
  if (log->active_session() != nullptr) return error;
  return Error(ErrorCode::conflict, left_open_error(found->back().day, found->back().session));
}

}  // namespace

Result<std::vector<std::string>> long_running_warnings(const Workspace& ws,
                                                       const ZonedInstant& now) {
  auto log = ws.log_manager()->get_log(now.local_date());
  if (!log) return std::unexpected(log.error());
  auto pieces = chain(ws, *log);
  if (!pieces) return std::unexpected(pieces.error());
  std::vector<std::string> lines;
  long_running(ws, *pieces, now).add_to(lines);
  return lines;
}

static FrontResult stop_once(const Workspace& ws, const ZonedInstant& now) {
  FrontResult result;
  CivilDate today = now.local_date();
  const LogManager& logs = *ws.log_manager();
  if (auto stopped = logs.stop_current_session(); !stopped) {
    return failed(std::move(result), stop_refusal(ws, today, stopped.error()));
  }
  result.changes.push_back("stop");
  auto log = logs.get_log(today);
  if (!log) return failed(std::move(result), log.error());
  const Session& stopped = log->timeline().back();
  Nanos length = stopped.end ? std::max(*stopped.end - stopped.start, Nanos(0)) : Nanos(0);
  result.out.push_back({stopped_at_line(stopped, today, length), "green"});
  result.out.push_back({today_line(day_total(*log, std::nullopt)), ""});
  warn_forgotten(ws, today, result);
  return result;
}

FrontResult stop(const Workspace& ws, const ZonedInstant& now) {
  return retried(ws, [&] { return stop_once(ws, now); });
}

}  // namespace quor::front
