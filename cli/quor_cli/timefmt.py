"""Durations and times as the command shows them."""
from __future__ import annotations

TYPE_CHECKING = False
if TYPE_CHECKING:
    import datetime


def duration(seconds: float | datetime.timedelta) -> str:
    """H:MM, hours unbounded, rounded down to the minute: 5400 -> "1:30"."""
    if not isinstance(seconds, (int, float)):  # a timedelta
        seconds = seconds.total_seconds()
    from quor_core.quor_core import _front

    return _front.duration(seconds)


def clock(moment: datetime.datetime | str | None) -> str:
    """The wall-clock time HH:MM in the moment's own zone, empty for None. A
    moment may also be an RFC 3339 text in local time (Session.times_text)."""
    if moment is None:
        return ""
    if isinstance(moment, str):
        return moment[11:16]
    return moment.strftime("%H:%M")


def day_before(day: datetime.date) -> datetime.date:
    """The date before `day`, without the datetime module's timedelta."""
    return day.fromordinal(day.toordinal() - 1)


def seconds_between(a: datetime.datetime, b: datetime.datetime) -> float:
    """b - a in elapsed seconds. Aware datetimes sharing one tzinfo subtract as
    wall-clock times in Python, which is an hour off across a DST change."""
    return b.timestamp() - a.timestamp()


def session_seconds(session, now: datetime.datetime | None = None) -> float:
    """A closed session's length, or a running one's time so far when `now` is given."""
    if session.end is not None:
        return max(0.0, seconds_between(session.start, session.end))
    if now is None:
        return 0.0
    return max(0.0, seconds_between(session.start, now))


def closed_seconds(session) -> float:
    """A closed session's length as session_seconds gives it, from the core's
    duration, without making the start and end datetimes."""
    try:
        return max(0.0, session.duration.total_seconds())
    except ValueError:  # its end is before its start
        return 0.0
