"""Sessions of one day that overlap, and the time a total then counts twice.

A session doubled by a merge overlaps its twin; two sessions recorded on two
machines for the same hour overlap each other. Every total adds both, so the
commands that count time name such days, and `quor day` marks the rows.
"""
from __future__ import annotations

from . import timefmt

TYPE_CHECKING = False
if TYPE_CHECKING:
    import datetime
    from typing import Any, Iterable, Sequence


def spans(sessions: Sequence[Any], now: datetime.datetime | None = None
          ) -> list[tuple[float, float, Any]]:
    """(start, end, session) of the sessions that have a length: closed ones,
    and a running one until `now` when given."""
    found = []
    for s in sessions:
        end = s.end or now
        if end is not None and end.timestamp() > s.start.timestamp():
            found.append((s.start.timestamp(), end.timestamp(), s))
    return sorted(found, key=lambda span: span[:2])


def partners(sessions: Sequence[Any], now: datetime.datetime | None = None
             ) -> dict[int, list[Any]]:
    """For each overlapping session (by id), the sessions it overlaps, in order."""
    timed = spans(sessions, now)
    found: dict[int, list[Any]] = {}
    for i, (start, end, session) in enumerate(timed):
        for other_start, other_end, other in timed[i + 1:]:
            if other_start >= end:
                break
            found.setdefault(id(session), []).append(other)
            found.setdefault(id(other), []).append(session)
    return found


def counted_twice(sessions: Sequence[Any], now: datetime.datetime | None = None) -> float:
    """Seconds a sum of the sessions counts beyond the time they cover."""
    timed = spans(sessions, now)
    covered, reach = 0.0, None
    for start, end, _ in timed:
        if reach is None or start >= reach:
            covered += end - start
            reach = end
        elif end > reach:
            covered += end - reach
            reach = end
    return sum(end - start for start, end, _ in timed) - covered


def summary(sessions: Sequence[Any], now: datetime.datetime | None = None) -> str | None:
    """"2 sessions overlap, 0:30 counted twice", or None when none do."""
    found = partners(sessions, now)
    if not found:
        return None
    extra = timefmt.duration(counted_twice(sessions, now))
    return f"{len(found)} sessions overlap, {extra} counted twice"


def day_lines(days: Iterable[tuple[datetime.date, Sequence[Any], datetime.datetime | None]]
              ) -> list[str]:
    """One line per day with overlapping sessions, pointing at `quor day`;
    each day comes with its sessions and the instant a running one counts to."""
    lines = []
    for date, sessions, now in days:
        said = summary(sessions, now)
        if said:
            lines.append(f"{date}: {said}; quor day {date}")
    return lines


def warn_days(days: Iterable[tuple[datetime.date, Sequence[Any], datetime.datetime | None]]
              ) -> None:
    from .recording import warn

    for line in day_lines(days):
        warn(line)


def describe(session: Any) -> str:
    """"09:00-10:00 'Review'", for naming a session in a refusal."""
    from .recording import named

    end = timefmt.clock(session.end) if session.end else "open"
    return f"{timefmt.clock(session.start)}-{end} {named(session)}"
