"""`quor start`, `quor stop` and `quor status`: the running session."""
from __future__ import annotations

from .. import front, recording, timefmt
from ..cmd import UserError, argument, command, option, pass_app

TYPE_CHECKING = False
if TYPE_CHECKING:
    import datetime
    from typing import Any

    from ..runtime import App

describe = recording.describe


def day_total(log: Any, now: Any) -> float:
    if log.is_closed():  # the core's durations: no datetime is made
        return sum(timefmt.closed_seconds(s) for s in log.timeline)
    return sum(timefmt.session_seconds(s, now) for s in log.timeline)


@command()
@argument("title", required=False)
@option("-r", "--role", help="The role you work in.")
@option("-s", "--subject", help="What you work on.")
@option("-m", "--mode", help="How you work (deep work, meeting ...).")
@option("-i", "--impact", help="What the work is for.")
@option("-t", "--tracker", "trackers", multiple=True, metavar="ID",
              help="A tracker to book the time on (repeatable).")
@option("-n", "--note", help="A free note.")
@option("--at", "at", metavar="WHEN",
              help='When the session started: "9:30", "10 minutes ago", or, when no session '
                   'runs, an earlier day: "yesterday 17:00" (default: now).')
@option("--since", "since", metavar="WHEN", hidden=True)
@option("--later", is_flag=True, help=recording.LATER_HELP)
@option("-f", "--force", is_flag=True,
              help="Record a role, subject, mode, impact or tracker that the day's plans do not "
                   "offer.")
@pass_app
def start(app: App, title: str | None, at: str | None, since: str | None, force: bool,
          later: bool = False, **fields: Any) -> None:
    """Start a session, stopping the running one.

    Values are checked against the day's plans: a bare value such as
    "engineer" stands for the one plan value it names ("acme:engineer"), and a
    close miss gets a suggestion. A TITLE that matches a session hint of the
    plans fills in the hint's role, subject, mode, impact and trackers.

    \b
    Example:
      quor start "Write report" --role engineer -t PRJ-12 --at "10 minutes ago"
      quor start "Late call" --at "yesterday 21:00" && quor stop --at "yesterday 22:15"
    """
    flag = "--since" if since and not at else "--at"
    text = at or since
    when = recording.parse_when(app.ws, text, flag, later=later) if text else None
    front.done(app, front.core().start(app.ws, title, fields["role"], fields["subject"],
                                       fields["mode"], fields["impact"], list(fields["trackers"]),
                                       fields["note"], force, when))


@command()
@option("--at", "at", metavar="WHEN",
              help='When the session ended: "9:28", "yesterday 18:00", "2026-12-11 18:00" '
                   '(default: now).')
@option("--allow-overlap", is_flag=True,
              help="Close a session left open even where it overlaps a later one.")
@option("--later", is_flag=True, help=recording.LATER_HELP)
@pass_app
def stop(app: App, at: str | None, allow_overlap: bool, later: bool = False) -> None:
    """Stop the running session, or one left open on an earlier day.

    \b
    Example:
      quor stop --at 17:45 && quor day
      quor stop --at "2026-12-11 18:00"
    """
    ws = app.ws
    if at is None:
        front.shown(app, front.core().stop(ws))
        return
    stopped, total = stop_at(ws, recording.parse_when(ws, at, "--at", end=True, later=later),
                             allow_overlap)
    app.change(f"stop {stopped.start.date().isoformat()} {timefmt.clock(stopped.start)} "
               f"{stopped.title or '(untitled)'} at {recording.when_text(stopped.end, ws.today())}")
    log = ws.logs.get_log(ws.today())
    today = ws.today()
    ended = stopped.times_text()[1]
    app.out.line(f"Stopped {describe(stopped)} at {recording.when_text(ended, today)} after "
                 f"{timefmt.duration(total)}", style="green")
    app.out.line(f"Today: {timefmt.duration(day_total(log, None))}")
    recording.warn_forgotten(ws)


def stop_at(ws: Any, when: Any, allow_overlap: bool) -> tuple[Any, float]:
    """Ends a session at `when`: one left open on that day, else the running
    session (cutting the days it was carried into after `when`). Returns the
    stopped session and its whole length."""
    today, now = ws.today(), ws.now()
    zone = ws.timezone()
    days = [when.date()]
    if when.timestamp() == recording.midnight(when.date(), zone).timestamp():
        days.insert(0, timefmt.day_before(when.date()))  # 24:00 of the day before
    for day in days:
        if day >= today or not ws.logs.log_exists(day):
            continue
        log = ws.logs.get_log(day)
        for s in log.timeline:
            if s.end is None and s.start.timestamp() < when.timestamp():
                return close(ws, log, s, when, now, allow_overlap), \
                    timefmt.seconds_between(s.start, when)
        cut = cut_carried(ws, log, when, now, allow_overlap)
        if cut is not None:
            return cut
        later = [s for s in log.timeline if s.end is None]
        if later:
            raise UserError(f"Cannot stop at {recording.when_text(when, today)}: "
                            f"{describe(later[0])} started at "
                            f"{recording.when_text(later[0].start, today)}")
    pieces = recording.chain(ws, ws.logs.get_log(today))
    if not pieces:
        if when.date() < today:
            raise UserError(f"No session is open on {when.date()}")
        raise UserError("No active session to stop")
    began = pieces[0][1].start
    if when.timestamp() <= began.timestamp():
        raise UserError(
            f"Cannot stop at {recording.when_text(when, today)}: {describe(pieces[0][1])} "
            f"started at {recording.when_text(began, today)}")
    if when.timestamp() > now.timestamp():
        raise UserError(f"Cannot end a session in the future: "
                                   f"{recording.when_text(when, today)} is after now, "
                                   f"{timefmt.clock(now)}")
    stopped = None
    for day, piece in reversed(pieces):
        log = ws.logs.get_log(day)
        if piece.start.timestamp() >= when.timestamp():
            # A continuation after the new end: that day never saw the session.
            recording.write(ws, log, [s for s in log.timeline if not _is(s, piece)])
            continue
        stopped = close(ws, log, piece, when, now, allow_overlap)
        break
    return stopped, timefmt.seconds_between(began, when)


def cut_carried(ws: Any, log: Any, when: Any, now: Any, allow_overlap: bool
                ) -> tuple[Any, float] | None:
    """Ends at `when` a session of `log`'s day that ran on past midnight into
    later days and was ended there (by a start or a late stop), dropping its
    pieces on those days; None when no such session spans `when`."""
    for s in log.timeline:
        if s.end is None or not s.start.timestamp() < when.timestamp() < s.end.timestamp():
            continue
        pieces = recording.carried_on(ws, log.date, s)
        if not pieces:
            return None
        for day, piece in reversed(pieces):
            later = ws.logs.get_log(day)
            recording.write(ws, later, [x for x in later.timeline if not _is(x, piece)])
        return close(ws, log, s, when, now, allow_overlap), timefmt.seconds_between(s.start, when)
    return None


def _is(a: Any, b: Any) -> bool:
    return a.start == b.start and a.end == b.end and recording.same_fields(a, b)


def close(ws: Any, log: Any, session: Any, when: Any, now: Any, allow_overlap: bool) -> Any:
    """Writes `log` with `session` ended at `when`, after the checks of every change."""
    ended = recording.make_session(session.start, when, recording.values_of(session), session)
    sessions = [ended if _is(s, session) else s for s in log.timeline]
    recording.check_timeline(sessions, [ended], now, allow_overlap)
    recording.write(ws, log, sessions)
    return ended


@command()
@pass_app
def status(app: App) -> None:
    """Show the running session, its elapsed time and today's total.

    \b
    Example:
      quor status
    """
    front.done(app, front.core().status(app.ws))
