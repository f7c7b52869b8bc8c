"""`quor start`, `quor stop` and `quor status`: the running session."""
from __future__ import annotations

from .. import front, recording, slips, timefmt, vocab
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


def book_forced_trackers(ws: Any, date: Any, trackers: list[str]) -> None:
    """Gives the session just started all its trackers, including those the day's
    plans do not offer (--force), which the ledger only takes in a written log."""
    from quor_core import models

    log = ws.logs.get_log(date)
    s = log.timeline[-1]
    booked = models.Session(s.start, title=s.title, role=s.role, impact=s.impact, mode=s.mode,
                            subject=s.subject, trackers=trackers, end=s.end, note=s.note)
    ws.logs.write_log(log.with_timeline([*log.timeline[:-1], booked]), ws.plans.get_trackers(date))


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
    values = dict(fields, trackers=list(fields["trackers"]))
    started = front.core().start(app.ws, title, values["role"], values["subject"], values["mode"],
                                 values["impact"], values["trackers"], values["note"], force, when)
    if not front.shown(app, started):
        begin_session(app, title, when, force, values)


def begin_session(app: App, title: str | None, when: Any, force: bool,
                  values: dict[str, Any]) -> None:
    """`start` and `continue` where the core hands the line back (a text only
    Python's case folding compares, a threshold only Python words): starts a
    session titled `title` with `values` (role, subject, mode, impact,
    trackers, note) at `when`, which the core found not in the future, or
    now; stops the running one."""
    ws = app.ws
    today = ws.today()
    date = when.date() if when else today
    data = ws.plans.get_start_data(date)
    vocab.apply_hint(title, values, data["hints"])
    vocab.check_values(values, data, [r.name for r in ws.config().roles], force)
    if date < today:
        running_today = ws.logs.get_log(today).active_session()
        if running_today is not None:
            raise UserError(
                f"{describe(running_today)} is running since {timefmt.clock(running_today.start)}: "
                f"stop it before starting a session on {date}")
    log = ws.logs.get_log(date)
    running = log.active_session()
    # The session this start ends, if it ran too long (once ended here, a
    # `stop --at` on its first day still cuts it short).
    too_long = running is not None and slips.long_running_text(
        ws, recording.chain(ws, log), when or ws.now())
    replaced = None
    if running is not None and same_minute(running.start, when or ws.now()):
        # A session started in the same minute is a slip, not a 0-minute session.
        replaced = running
        recording.write(ws, log, [s for s in log.timeline if not _is(s, running)])
        running = None
    forced = [t for t in values["trackers"] if t not in data["trackers"]]
    ws.logs.start_session(title=title, start_time=when,
                          **dict(values, trackers=[t for t in values["trackers"] if t not in forced]))
    if forced:
        book_forced_trackers(ws, date, values["trackers"])
    log = ws.logs.get_log(date)
    session = log.timeline[-1] if log.timeline else None
    if replaced is not None:
        app.out.line(f"Replaced {describe(replaced)}, started in the same minute")
    if running is not None and session is not None:
        stopped = timefmt.seconds_between(running.start, session.start)
        app.out.line(f"Stopped {describe(running)} after {timefmt.duration(stopped)}")
    if session is not None:
        began = session.times_text()[0]  # its text: no datetime, nor zone module, is made
        app.change(f"start {date.isoformat()} {timefmt.clock(began)} "
                   f"{session.title or '(untitled)'}")
        app.out.line(f"Started {describe(session)} at {recording.when_text(began, today)}",
                     style="green")
    if too_long:
        recording.warn(too_long)
    slips.warn_unplanned_title(title, values, data)
    recording.warn_forgotten(ws)


def same_minute(a: Any, b: Any) -> bool:
    return a.date() == b.date() and int(a.timestamp()) // 60 == int(b.timestamp()) // 60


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
    if not front.shown(app, front.core().status(app.ws)):
        status_in_python(app)


def status_in_python(app: App) -> None:
    """`status` where the core hands it back: a long-running warning in the
    Python command's own words."""
    ws = app.ws
    today = ws.today()
    log = ws.logs.get_log(today)
    pieces = recording.chain(ws, log)
    # Now is only needed for a running session: without one, no datetime (and
    # no time-zone module) is made at all when today has no sessions yet.
    now = None
    if not pieces:
        app.out.line("No session running.", style="dim")
    else:
        now = ws.now()
        running, began = pieces[-1][1], pieces[0][1].start
        elapsed = timefmt.duration(timefmt.seconds_between(began, now))
        app.out.line(f"Running: {describe(running)} since {recording.when_text(began, today)} "
                     f"({elapsed})", style="bold green")
    app.out.line(f"Today: {timefmt.duration(day_total(log, now))}")
    recording.warn_forgotten(ws)
    slips.warn_long_running(ws, pieces, now)
