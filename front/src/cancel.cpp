// `quor cancel`: the running session dropped as if it had never started.
#include "common.hpp"
#include "running.hpp"
#include "retry.hpp"
#include "timeline.hpp"
#include "quor/front/recording.hpp"
#include "quor/front/texts.hpp"

namespace quor::front {

namespace {

// The log holding the session started last that still runs, with the days it
// was carried over from (oldest first): today's, else the latest one left
// open on an earlier day (start --at can begin one there).
struct LastStart {
  Log log;
  std::vector<Piece> pieces;
};

Result<LastStart> last_start(const Workspace& ws, CivilDate today) {
  auto log = ws.log_manager()->get_log(today);
  if (!log) return std::unexpected(log.error());
  auto pieces = chain(ws, *log);
  if (!pieces) return std::unexpected(pieces.error());
  if (!pieces->empty()) return LastStart{std::move(*log), std::move(*pieces)};
  auto left_open = forgotten(ws, today);
  if (!left_open) return std::unexpected(left_open.error());
  if (left_open->empty()) return fail(ErrorCode::conflict, nothing_to_cancel_error());
  const Piece* latest = &left_open->front();
  for (const Piece& p : *left_open) {
    if (p.session.start > latest->session.start) latest = &p;
  }
  auto day_log = ws.log_manager()->get_log(latest->day);
  if (!day_log) return std::unexpected(day_log.error());
  return LastStart{std::move(*day_log), {*latest}};
}

}  // namespace

static FrontResult cancel_once(const Workspace& ws, const ZonedInstant& now) {
  CivilDate today = now.local_date();
  auto found = last_start(ws, today);
  if (!found) return failed(FrontResult{}, found.error());
  const Session& running = found->pieces.back().session;
  std::vector<Session> closed;
  for (const Session& s : found->log.timeline()) {
    if (s.end) closed.push_back(s);
  }
  if (auto written = write_day(ws, found->log, std::move(closed)); !written) {
    return failed(FrontResult{}, written.error());
  }
  CivilDate day = found->log.date();
  FrontResult result;
  result.changes.push_back(cancel_change(day, running));
  result.out.push_back({cancelled_line(running, day, today), "green"});
  if (found->pieces.size() > 1) {
    const Piece& first = found->pieces.front();
    result.out.push_back({began_earlier_line(first.day, first.session), ""});
  }
  return result;
}

FrontResult cancel(const Workspace& ws, const ZonedInstant& now) {
  return retried(ws, [&] { return cancel_once(ws, now); });
}

}  // namespace quor::front
