"""`quor split`, `join` and `move`: a recorded session cut in two, joined with
the next, or moved whole to another time. Each change is written through the
same path and checks as `track` and `modify`."""
from __future__ import annotations

import datetime
from typing import Any

from .. import ledger, recording, timefmt
from ..cmd import UserError, argument, command, option, pass_app
from ..runtime import App
from .record import replace_day, resolved

OVERLAP = option("--allow-overlap", is_flag=True,
                 help="Keep the session even where it overlaps another.")
LATER = option("--later", is_flag=True, help=recording.LATER_HELP)


def _target(ws: Any, when: str, number: int) -> tuple[datetime.date, Any, Any]:
    """DAY, its log and session N of it."""
    day = ledger.parse_date(ws, when, "DAY")
    log = ws.logs.get_log(day)
    return day, log, recording.row(log, number)


def _others(log: Any, *dropped: Any) -> list[Any]:
    return [s for s in recording.rows(log) if not any(s is d for d in dropped)]


def _span(session: Any, day: datetime.date) -> str:
    return f"{timefmt.clock(session.start)}-{recording.end_text(session, day)}"


@command()
@argument("when", metavar="DAY")
@argument("number", type=int, metavar="N")
@argument("at_text", metavar="AT")
@LATER
@pass_app
def split(app: App, when: str, number: int, at_text: str, later: bool) -> None:
    """Cut session N of DAY in two at AT; both parts keep its title and fields.

    N is the row `quor day DAY` (or `quor sessions`) shows; AT is a time on
    DAY, "12:30", strictly inside the session.

    \b
    Example:
      quor split yesterday 2 12:30
    """
    ws = app.ws
    day, log, old = _target(ws, when, number)
    at = recording.parse_when(ws, at_text, "AT", day=day, later=later)
    now = ws.now()
    if not old.start.timestamp() < at.timestamp() < (old.end or now).timestamp():
        raise UserError(f"{recording.when_text(at, ws.today())} is not inside session {number} "
                        f"of {day} ({_span(old, day)})")
    values = recording.values_of(old)
    first = recording.make_session(old.start, at, values, old)
    second = recording.make_session(at, old.end, values, old)
    # The two parts cover what the session covered: an overlap it had is kept.
    replace_day(ws, log, _others(log, old), [first, second], now, allow_overlap=True)
    app.change(f"split {day.isoformat()} {timefmt.clock(old.start)} {old.title or '(untitled)'} "
               f"at {timefmt.clock(at)}")
    app.out.line(f"Split session {number} of {day} into {_span(first, day)} and "
                 f"{_span(second, day)}: {recording.describe(old)}", style="green")


@command()
@argument("when", metavar="DAY")
@argument("number", type=int, metavar="N")
@OVERLAP
@pass_app
def join(app: App, when: str, number: int, allow_overlap: bool) -> None:
    """Join session N of DAY with the next one into one session.

    The joined session runs from N's start to the next one's end, over any gap
    between them, with N's title and fields; the notes are kept, one after the
    other.

    \b
    Example:
      quor join today 2
    """
    ws = app.ws
    day, log, old = _target(ws, when, number)
    sessions = recording.rows(log)
    if number >= len(sessions):
        raise UserError(f"Session {number} is the last of {day}: there is no next session "
                        f"to join it with")
    following = sessions[number]
    values = recording.values_of(old)
    notes = [n for n in (old.note, following.note) if n]
    values["note"] = "; ".join(dict.fromkeys(notes)) or None
    # Of two sessions that overlapped (kept with --allow-overlap), the later
    # end; either still running, the joined one runs.
    ends = [old.end, following.end]
    end = None if None in ends else max(ends, key=lambda e: e.timestamp())
    joined = recording.make_session(old.start, end, values, old)
    replace_day(ws, log, _others(log, old, following), [joined], ws.now(), allow_overlap)
    app.change(f"join {day.isoformat()} {timefmt.clock(old.start)} {old.title or '(untitled)'} "
               f"with {timefmt.clock(following.start)}")
    app.out.line(f"Joined sessions {number} and {number + 1} of {day}: "
                 f"{recording.describe(joined)}, {_span(joined, day)}", style="green")
    if not recording.same_fields(old, following):
        app.out.line(f"Session {number + 1} was {recording.describe(following)}; the joined "
                     f"session keeps the values of session {number}")


def _placed(ws: Any, log: Any, old: Any, start: datetime.datetime, force: bool
            ) -> list[tuple[Any, list[Any], Any]]:
    """`old` moved to `start` with its length, one piece per day it then
    touches: (that day's log, the sessions it keeps, the piece). The values of
    a piece on another day are checked against that day's plans."""
    length = old.end.timestamp() - old.start.timestamp()
    end = (start.astimezone(datetime.timezone.utc) + datetime.timedelta(seconds=length)
           ).astimezone(start.tzinfo)
    values = recording.values_of(old)
    days = []
    for a, b in recording.split_at_midnight(start, end):
        if a.date() == log.date:
            days.append((log, _others(log, old), recording.make_session(a, b, values, old)))
            continue
        target = ws.logs.get_log(a.date())
        piece = recording.make_session(a, b, resolved(ws, a.date(), values, force), old)
        days.append((target, list(target.timeline), piece))
    return days


@command()
@argument("when", metavar="DAY")
@argument("number", type=int, metavar="N")
@argument("to_text", metavar="TO")
@option("-f", "--force", is_flag=True,
        help="Move to a day whose plans do not offer the session's values.")
@OVERLAP
@LATER
@pass_app
def move(app: App, when: str, number: int, to_text: str, force: bool,
         allow_overlap: bool, later: bool) -> None:
    """Move session N of DAY to start at TO, keeping its length.

    TO is a time in plain words; a bare time ("14:00") is on DAY, and
    "tomorrow 9:00" or "2026-12-01 9:00" moves it to another day. A session
    that then runs past midnight is split into each day's log.

    \b
    Example:
      quor move yesterday 3 14:00
      quor move 2026-12-11 2 "2026-12-14 9:00"
    """
    ws = app.ws
    day, log, old = _target(ws, when, number)
    if old.end is None:
        raise UserError(f"Session {number} of {day} is still running: change its start with "
                        f"quor modify {day} {number} --start WHEN")
    start = recording.parse_when(ws, to_text, "TO", day=day, later=later)
    now = ws.now()
    days = _placed(ws, log, old, start, force)
    for _, keep, piece in days:
        recording.check_timeline(keep + [piece], [piece], now, allow_overlap)
    # The new place is written before the old one is cleared: a failure between
    # the two leaves the session twice, never nowhere.
    for target, keep, piece in days:
        if target is not log:
            recording.write(ws, target, keep + [piece])
    here = [piece for target, _, piece in days if target is log]
    recording.write(ws, log, _others(log, old) + here)
    first, last = days[0][2], days[-1][2]
    app.change(f"move {day.isoformat()} {timefmt.clock(old.start)} {old.title or '(untitled)'} "
               f"to {first.start.date().isoformat()} {timefmt.clock(first.start)}")
    app.out.line(f"Moved {recording.describe(old)} from {day} {_span(old, day)} to "
                 f"{first.start.date()} {timefmt.clock(first.start)}-"
                 f"{recording.end_text(last, last.start.date())}", style="green")
