"""`quor track`, `continue`, `cancel`, `modify` and `delete`: recording past
time and correcting it, each change checked as `start` checks a new session."""
from __future__ import annotations

import datetime
from typing import Any, Callable

from .. import ledger, recording
from ..cmd import argument, command, option, pass_app
from ..runtime import App


def field_options(f: Callable[..., Any]) -> Callable[..., Any]:
    """The session's values, as `start` takes them."""
    options = [
        option("-r", "--role", help="The role you work in."),
        option("-s", "--subject", help="What you work on."),
        option("-m", "--mode", help="How you work (deep work, meeting ...)."),
        option("-i", "--impact", help="What the work is for."),
        option("-t", "--tracker", "trackers", multiple=True, metavar="ID",
                     help="A tracker to book the time on (repeatable)."),
        option("-n", "--note", help="A free note."),
        option("-f", "--force", is_flag=True,
                     help="Record a role, subject, mode or impact the day's plans do not offer."),
        option("--allow-overlap", is_flag=True,
                     help="Keep the session even where it overlaps another."),
        option("--later", is_flag=True, help=recording.LATER_HELP),
    ]
    for add in reversed(options):
        f = add(f)
    return f


@command()
@argument("start_text", metavar="FROM")
@argument("end_text", metavar="TO")
@argument("title", required=False)
@field_options
@pass_app
def track(app: App, start_text: str, end_text: str, title: str | None, force: bool,
          allow_overlap: bool, later: bool, **fields: Any) -> None:
    """Record a finished session on any day.

    FROM and TO are times in plain words: "9:30", "9am", "yesterday 17:00",
    "monday 9:00", "2026-12-01 22:00"; TO may be "24:00". A session that ends
    on a later day is split at midnight into each day's log.

    \b
    Example:
      quor track "yesterday 14:00" "yesterday 15:30" "Client call" --role engineer
      quor track "yesterday 22:00" 01:30 "Release"
    """
    from .. import front

    ws = app.ws
    start = recording.parse_when(ws, start_text, "FROM", later=later)
    end = recording.parse_when(ws, end_text, "TO", day=start.date(), end=True, later=later)
    if end.timestamp() < start.timestamp() and end_text.strip() != "24:00" and \
            len(end_text.split()) == 1 and ":" in end_text:
        # A bare TO before FROM is on the next day: 22:00 to 01:30 runs past midnight.
        end = recording.parse_when(ws, end_text, "TO", day=start.date() + datetime.timedelta(days=1),
                                   later=later)
    front.done(app, front.core().track(
        ws, start, end, title, fields["role"], fields["subject"], fields["mode"],
        fields["impact"], list(fields["trackers"]), fields["note"], force, allow_overlap))


@command(name="continue")
@argument("which", required=False, metavar="[N|TITLE]")
@option("--at", "at", metavar="WHEN", help="When to start (default: now).")
@option("-f", "--force", is_flag=True,
              help="Continue with values today's plans do not offer.")
@pass_app
def continue_(app: App, which: str | None, at: str | None, force: bool) -> None:
    """Start a new session with the fields of an earlier one.

    Without an argument the last session is continued; N names session N of
    today's timeline (as `quor day` numbers it) and TITLE the latest session
    with that title.

    \b
    Example:
      quor continue && quor continue 2 && quor continue "Write report"
    """
    from .. import front

    ws = app.ws
    when = recording.parse_when(ws, at, "--at") if at else None
    front.done(app, front.core().continue_(ws, which, force, when))


@command()
@pass_app
def cancel(app: App) -> None:
    """Drop the running session, as if it had never started.

    The running session is today's, else the one started last on an earlier
    day that is still open (`start --at "2026-12-11 18:00"` begins one there).

    \b
    Example:
      quor start "Wrong thing" && quor cancel
    """
    from .. import front

    front.done(app, front.core().cancel(app.ws))


@command()
@argument("when", metavar="DAY")
@argument("number", type=int, metavar="N")
@option("--start", "start_text", metavar="WHEN", help='A new start: "9:30", "9am".')
@option("--end", "end_text", metavar="WHEN",
              help='A new end: "17:00", "24:00" (the next midnight).')
@option("--title", help="A new title.")
@field_options
@pass_app
def modify(app: App, when: str, number: int, start_text: str | None, end_text: str | None,
           title: str | None, force: bool, allow_overlap: bool, later: bool,
           **fields: Any) -> None:
    """Change session N of DAY: its times, title or fields.

    N is the row number `quor day DAY` shows, from 1. Times are on DAY unless
    they name another day; an empty value ("") clears a field.

    \b
    Example:
      quor modify yesterday 2 --end 17:45 --role engineer
    """
    from .. import front

    ws = app.ws
    day = ledger.parse_date(ws, when, "DAY")
    start = (recording.parse_when(ws, start_text, "--start", day=day, later=later) if start_text
             else None)
    end = (recording.parse_when(ws, end_text, "--end", day=day, end=True, later=later) if end_text
           else None)
    front.done(app, front.core().modify(
        ws, day, number, start, end, title, fields["role"], fields["subject"], fields["mode"],
        fields["impact"], list(fields["trackers"]) or None, fields["note"], force, allow_overlap))


@command()
@argument("when", metavar="DAY")
@argument("number", type=int, metavar="N")
@pass_app
def delete(app: App, when: str, number: int) -> None:
    """Delete session N of DAY (the row number `quor day DAY` shows, from 1).

    \b
    Example:
      quor delete today 3
    """
    from .. import front

    ws = app.ws
    front.done(app, front.core().delete(ws, ledger.parse_date(ws, when, "DAY"), number))
