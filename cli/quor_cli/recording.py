"""Recording and correcting sessions on any day: times in plain words (read
by the core's reader, as the native `quor` reads them) and sessions left open.
The checks every change goes through, and the cut at midnight, are the core's
(its front layer), so that every command refuses the same mistakes with the
same one-line messages.
"""
from __future__ import annotations

# datetime is imported where a function needs it: `quor status`, start and
# stop use none of them, and its import costs a tenth of their whole run.
TYPE_CHECKING = False
if TYPE_CHECKING:
    import datetime
    from typing import Any, Sequence

from . import timefmt, typed_dates
from .vocab import FIELDS
# How far back the commands that show time look for a session left open.
FORGOTTEN_LOOKBACK = 92


# ---- times ----

def midnight(day: datetime.date, zone: Any) -> datetime.datetime:
    """The first instant of `day`: its midnight, or the end of a gap that skips it
    (a skipped wall-clock time is read with the offset before the change)."""
    import datetime

    naive = datetime.datetime.combine(day, datetime.time(0), tzinfo=zone)
    return naive.astimezone(datetime.timezone.utc).astimezone(zone)


def parse_when(ws: Any, text: str, hint: str, day: datetime.date | None = None,
               end: bool = False, later: bool = False) -> datetime.datetime:
    """A moment in plain words on any day, as the core's reader takes it:
    "9:30", "9am", "10 minutes ago", "yesterday 17:00", "2026-12-01 22:00".

    A bare time is on `day` (default: today). With `end`, "24:00" names the end
    of the day. Of a time the clocks show twice, the first is taken, or the
    second with `later`, said on its own line.
    """
    from quor_core.quor_core import _front

    moment, warnings = typed_dates.typed(_front.read_moment, ws, text, hint, day, end, later)
    for line in warnings:
        warn(line)
    return moment


def when_text(moment: datetime.datetime | str, today: datetime.date) -> str:
    """"14:30" today, "yesterday 14:30", else "2026-12-11 14:30". The moment
    may be a datetime or an RFC 3339 text in local time (Session.times_text)."""
    day = moment[:10] if isinstance(moment, str) else moment.date().isoformat()
    if day == today.isoformat():
        return timefmt.clock(moment)
    if day == timefmt.day_before(today).isoformat():
        return f"yesterday {timefmt.clock(moment)}"
    return f"{day} {timefmt.clock(moment)}"


def end_text(session: Any, day: datetime.date) -> str:
    """The end as the day's timeline shows it: 24:00 for the next midnight."""
    if session.end is None:
        return "running"
    if session.end.date() > day:
        return "24:00"
    return timefmt.clock(session.end)


# ---- sessions ----

def describe(session: Any) -> str:
    """The session's title and its set fields, for one-line messages."""
    from quor_core.quor_core import _front

    return _front.describe(session)


def named(session: Any) -> str:
    """'Title', or (untitled)."""
    from quor_core.quor_core import _front

    return _front.named(session)


def rows(log: Any) -> list[Any]:
    """The day's sessions in the order `quor day` numbers them (from 1)."""
    return sorted(log.timeline, key=lambda s: s.start.timestamp())


def same_fields(a: Any, b: Any) -> bool:
    keys = ("title", "role", "impact", "mode", "subject", "trackers")
    return all(getattr(a, k) == getattr(b, k) for k in keys)


# ---- sessions left open ----

def chain(ws: Any, log: Any) -> list[tuple[datetime.date, Any]]:
    """The running session of `log` with the days it was carried over from,
    oldest first: a session that starts at the day's midnight continues one
    with the same fields that ended the day before at 24:00 (or, in files
    written before 24:00 existed, at 23:59)."""
    running = log.active_session()
    if running is None:
        return []
    found = [(log.date, running)]
    day, session = log.date, running
    zone = ws.timezone()
    while session.start.timestamp() == midnight(day, zone).timestamp():
        before = timefmt.day_before(day)
        if not ws.logs.log_exists(before):
            break
        sessions = rows(ws.logs.get_log(before))
        last = sessions[-1] if sessions else None
        if last is None or last.end is None or not same_fields(last, session):
            break
        gap = midnight(day, zone).timestamp() - last.end.timestamp()
        if gap not in (0, 60):
            break
        day, session = before, last
        found.insert(0, (day, session))
    return found


def forgotten(ws: Any, first: datetime.date | None = None, last: datetime.date | None = None,
              logs: Sequence[Any] | None = None) -> list[tuple[datetime.date, Any]]:
    """Sessions left open on days before today: the given logs, else the
    stored ones of the last FORGOTTEN_LOOKBACK days."""
    today = ws.today()
    yesterday = timefmt.day_before(today)
    if logs is None:
        floor = first or today.fromordinal(today.toordinal() - FORGOTTEN_LOOKBACK)
        end = min(last, yesterday) if last else yesterday
        # Exactly the range's stored days are read, nothing is carried over,
        # and a day whose text ends every session it starts is not parsed.
        logs = ws.logs.get_unclosed_logs(floor, end) if floor <= end else []
    # Yesterday's last session, still open before today's log exists, is the
    # running one: the first read of today carries it over.
    runs_on = None if ws.logs.log_exists(today) else yesterday
    found = []
    for log in logs:
        if log.date >= today or log.is_closed():
            continue
        timeline = sorted(log.timeline, key=lambda s: s.start.timestamp())
        found += [(log.date, s) for i, s in enumerate(timeline) if s.end is None
                  and not (log.date == runs_on and i == len(timeline) - 1)]
    return found


def warn_forgotten(ws: Any, open_sessions: Sequence[tuple[datetime.date, Any]] | None = None
                   ) -> None:
    """One line on standard error for each session left open on an earlier day."""
    found = forgotten(ws) if open_sessions is None else open_sessions
    for day, session in found:
        warn(f"Session {named(session)} on {day} has been open since "
             f"{timefmt.clock(session.start)}: close it with quor stop --at \"{day} HH:MM\"")


def warn(text: str) -> None:
    """One line on standard error, yellow on a terminal (the core's rule)."""
    import os
    import sys

    from quor_core.quor_core import _front

    from .output import _isatty

    sys.stderr.write(_front.warning_line(text, _isatty(sys.stderr),
                                         not os.environ.get("NO_COLOR")))
    sys.stderr.flush()
