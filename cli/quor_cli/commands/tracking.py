"""`quor start`, `quor stop` and `quor status`: the running session."""
from __future__ import annotations

from .. import ledger, timefmt, vocab
from ..cmd import UserError, argument, command, option, pass_app

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any

    from ..runtime import App

FIELDS = ("role", "subject", "mode", "impact")


def describe(session: Any) -> str:
    """The session's title and its set fields, for one-line messages."""
    parts = [f"{field} {getattr(session, field)}" for field in FIELDS if getattr(session, field)]
    parts += [f"tracker {t}" for t in session.trackers]
    title = session.title if session.title else "(untitled)"
    return title + (f" [{', '.join(parts)}]" if parts else "")


def day_total(log: Any, now: Any) -> float:
    return sum(timefmt.session_seconds(s, now) for s in log.timeline)


def apply_hint(title: str | None, values: dict[str, Any], hints: list[dict]) -> None:
    """Fills unset fields from a session hint whose title is `title`."""
    if not title:
        return
    for hint in hints:
        if hint["title"].casefold() == title.casefold():
            for field in FIELDS:
                if values[field] is None and hint[field] is not None:
                    values[field] = hint[field]
            if not values["trackers"]:
                values["trackers"] = list(hint["trackers"])
            return


def check_values(values: dict[str, Any], data: dict[str, Any], roles: list[str],
                 force: bool) -> None:
    """Resolves each given value against the day's start data, in place."""
    known = {"role": data["roles"] + roles, "subject": data["subjects"], "mode": data["modes"],
             "impact": data["impacts"], "tracker": list(data["trackers"])}
    try:
        resolved, values["trackers"] = vocab.resolve_all(
            {f: values[f] for f in FIELDS}, values["trackers"], known, force)
        values.update(resolved)
    except vocab.UnknownValue as miss:
        raise UserError(str(miss)) from None


def book_forced_trackers(ws: Any, date: Any, trackers: list[str]) -> None:
    """Gives the session just started all its trackers, including those the day's
    plans do not offer (--force), which the ledger only takes in a written log."""
    from quor_core import models

    log = ws.logs.get_log(date)
    s = log.timeline[-1]
    booked = models.Session(s.start, title=s.title, role=s.role, impact=s.impact, mode=s.mode,
                            subject=s.subject, trackers=trackers, end=s.end, note=s.note)
    ws.logs.write_log(models.Log(log.date, log.timezone, [*log.timeline[:-1], booked]),
                      ws.plans.get_trackers(date))


@command()
@argument("title", required=False)
@option("-r", "--role", help="The role you work in.")
@option("-s", "--subject", help="What you work on.")
@option("-m", "--mode", help="How you work (deep work, meeting ...).")
@option("-i", "--impact", help="What the work is for.")
@option("-t", "--tracker", "trackers", multiple=True, metavar="ID",
              help="A tracker to book the time on (repeatable).")
@option("-n", "--note", help="A free note.")
@option("--at", "--since", "at", metavar="WHEN",
              help='When the session started, today: "9:30", "10 minutes ago" (default: now).')
@option("-f", "--force", is_flag=True,
              help="Record a role, subject, mode, impact or tracker that the day's plans do not "
                   "offer.")
@pass_app
def start(app: App, title: str | None, at: str | None, force: bool, **fields: Any) -> None:
    """Start a session, stopping the running one.

    Values are checked against the day's plans: a bare value such as
    "engineer" stands for the one plan value it names ("acme:engineer"), and a
    close miss gets a suggestion. A TITLE that matches a session hint of the
    plans fills in the hint's role, subject, mode, impact and trackers.

    \b
    Example:
      quor start "Write report" --role engineer -t PRJ-12 --at "10 minutes ago"
    """
    ws = app.ws
    when = ledger.parse_datetime(ws, at, "--at") if at else None
    date = when.date() if when else ws.today()
    values = dict(fields, trackers=list(fields["trackers"]))
    data = ws.plans.get_start_data(date)
    apply_hint(title, values, data["hints"])
    check_values(values, data, [r.name for r in ws.config().roles], force)
    running = ws.logs.get_log(date).active_session()
    forced = [t for t in values["trackers"] if t not in data["trackers"]]
    ws.logs.start_session(title=title, start_time=when,
                          **dict(values, trackers=[t for t in values["trackers"] if t not in forced]))
    if forced:
        book_forced_trackers(ws, date, values["trackers"])
    log = ws.logs.get_log(date)
    session = log.timeline[-1] if log.timeline else None
    if running is not None and session is not None:
        stopped = timefmt.seconds_between(running.start, session.start)
        app.out.line(f"Stopped {describe(running)} after {timefmt.duration(stopped)}")
    if session is not None:
        app.change(f"start {date.isoformat()} {timefmt.clock(session.start)} "
                   f"{session.title or '(untitled)'}")
        app.out.line(f"Started {describe(session)} at {timefmt.clock(session.start)}", style="green")


@command()
@pass_app
def stop(app: App) -> None:
    """Stop the running session.

    \b
    Example:
      quor stop && quor day
    """
    ws = app.ws
    ws.logs.stop_current_session()
    app.change("stop")
    log = ws.logs.get_log(ws.today())
    stopped = log.timeline[-1]
    app.out.line(f"Stopped {describe(stopped)} at {timefmt.clock(stopped.end)} after "
                 f"{timefmt.duration(timefmt.session_seconds(stopped))}", style="green")
    app.out.line(f"Today: {timefmt.duration(day_total(log, None))}")


@command()
@pass_app
def status(app: App) -> None:
    """Show the running session, its elapsed time and today's total.

    \b
    Example:
      quor status
    """
    ws = app.ws
    now = ws.now()
    log = ws.logs.get_log(ws.today())
    running = log.active_session()
    if running is None:
        app.out.line("No session running.", style="dim")
    else:
        elapsed = timefmt.duration(timefmt.session_seconds(running, now))
        app.out.line(f"Running: {describe(running)} since {timefmt.clock(running.start)} ({elapsed})",
                     style="bold green")
    app.out.line(f"Today: {timefmt.duration(day_total(log, now))}")

