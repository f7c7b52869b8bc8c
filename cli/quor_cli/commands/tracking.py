"""`quor start`, `quor stop` and `quor status`: the running session."""
from __future__ import annotations

from .. import front, recording, timefmt
from ..cmd import argument, command, option, pass_app

TYPE_CHECKING = False
if TYPE_CHECKING:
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
        front.done(app, front.core().stop(ws))
        return
    when = recording.parse_when(ws, at, "--at", end=True, later=later)
    front.done(app, front.core().stop_at(ws, when, allow_overlap))


@command()
@pass_app
def status(app: App) -> None:
    """Show the running session, its elapsed time and today's total.

    \b
    Example:
      quor status
    """
    front.done(app, front.core().status(app.ws))
