"""Recording and correcting sessions on any day: times in plain words and
sessions left open. The checks every change goes through, and the cut at
midnight, are the core's (its front layer), so that every command refuses the
same mistakes with the same one-line messages.
"""
from __future__ import annotations

# datetime is imported where a function needs it: `quor status`, start and
# stop use none of them, and its import costs a tenth of their whole run.
TYPE_CHECKING = False
if TYPE_CHECKING:
    import datetime
    from typing import Any, Sequence

from . import timefmt, typed_dates
from .cmd import BadParameter, UserError
from .vocab import FIELDS
# How far back the commands that show time look for a session left open.
FORGOTTEN_LOOKBACK = 92
LATER_HELP = "Of a time the clocks show twice (when they go back), take the second."
# A time of day alone, which commands about one day place on that day.
BARE_CLOCK = r"^(\d{1,2}(:\d{2})?\s*([ap]\.?m\.?)?|noon|midnight)$"


# ---- times ----

def midnight(day: datetime.date, zone: Any) -> datetime.datetime:
    """The first instant of `day`: its midnight, or the end of a gap that skips it
    (a skipped wall-clock time is read with the offset before the change)."""
    import datetime

    naive = datetime.datetime.combine(day, datetime.time(0), tzinfo=zone)
    return naive.astimezone(datetime.timezone.utc).astimezone(zone)


def day_end(day: datetime.date, zone: Any) -> datetime.datetime:
    """The end of `day`, which the log file writes as 24:00."""
    return midnight(day.fromordinal(day.toordinal() + 1), zone)


def on_day(day: datetime.date, clock: datetime.time, zone: Any, text: str,
           hint: str, later: bool = False) -> datetime.datetime:
    """The wall-clock time on `day` in `zone`; a time the clocks skip is refused,
    and of a repeated one the first is taken (the second with `later`)."""
    import datetime

    moment = datetime.datetime.combine(day, clock, tzinfo=zone)
    back = moment.astimezone(datetime.timezone.utc).astimezone(zone)
    if back.replace(tzinfo=None) != moment.replace(tzinfo=None):
        raise BadParameter(f"{text!r}: {day} {clock:%H:%M} does not exist in "
                                 f"{zone} (the clocks skip it)", param_hint=hint)
    return settle(moment, later)


def settle(moment: datetime.datetime, later: bool) -> datetime.datetime:
    """`moment` read as wall-clock time. One the clocks show twice (when they
    go back) is the first of the two, or the second with `later`; which was
    taken is said on its own line."""
    import datetime

    zone = moment.tzinfo
    first, second = moment.replace(fold=0), moment.replace(fold=1)
    if first.utcoffset() == second.utcoffset():
        return moment.astimezone(datetime.timezone.utc).astimezone(zone)
    chosen = second if later else first
    offset = f"{chosen:%z}"
    shown = f"{chosen:%Y-%m-%d %H:%M}"
    if later:
        warn(f"{shown} happens twice in {zone}: took the second, at UTC{offset[:3]}:{offset[3:]}")
    else:
        warn(f"{shown} happens twice in {zone}: took the first, at UTC{offset[:3]}:{offset[3:]}; "
             f"add --later for the second")
    return chosen.astimezone(datetime.timezone.utc).astimezone(zone)


def _bare_clock(text: str) -> bool:
    import re

    return re.match(BARE_CLOCK, text.strip(), re.IGNORECASE) is not None


def _names_clock(text: str) -> bool:
    """Whether `text` gives a wall-clock time ("2:15", "2am"), not a span back
    from now ("10 minutes ago"), which names one instant."""
    import re

    return re.search(r"\d:\d\d|\d\s*[ap]\.?m\b|noon|midnight", text, re.IGNORECASE) is not None \
        and "ago" not in text.lower()


def _read_time(ws: Any, text: str, later: bool = False) -> datetime.datetime:
    """A time of today in plain words; one the clocks show twice is the first of
    the two, or the second with `later` (ValueError when it does not read)."""
    from quor_core.quor_core import _front

    return _front.read_time(ws, text, later)


def _time_of(ws: Any, text: str) -> datetime.time | None:
    """The wall-clock time a text such as "9:30", "9am" or "noon" names, or None."""
    try:
        return _read_time(ws, text).time().replace(second=0, microsecond=0)
    except ValueError:
        return None


def parse_when(ws: Any, text: str, hint: str, day: datetime.date | None = None,
               end: bool = False, later: bool = False) -> datetime.datetime:
    """A moment in plain words on any day: "9:30", "9am", "10 minutes ago",
    "yesterday 17:00", "monday 9:00", "2026-12-01 22:00".

    A bare time is on `day` (default: today). With `end`, "24:00" names the end
    of the day, so that a session can run to midnight. Of a time the clocks
    show twice, the first is taken, or the second with `later`.
    """
    zone = ws.timezone()
    words = text.split()
    base = day or ws.today()
    if end and words and words[-1] == "24:00":
        date_words = words[:-1]
        date = typed_dates.day(ws, " ".join(date_words), hint) if date_words else base
        return day_end(date, zone)
    if day is not None and _bare_clock(text):
        clock = _time_of(ws, text)
        if clock is not None:
            return on_day(day, clock, zone, text, hint, later)
    try:
        moment = typed_dates.typed(_read_time, ws, text, hint, later)
    except BadParameter:
        pass  # perhaps a day and a clock time the reader takes apart
    else:
        return settle(moment, later) if _names_clock(text) else moment
    # A date in words followed by a time in one or two words ("5 pm").
    for count in (1, 2):
        if len(words) <= count:
            continue
        clock = _time_of(ws, " ".join(words[-count:]))
        if clock is not None:
            date = typed_dates.day(ws, " ".join(words[:-count]), hint)
            return on_day(date, clock, zone, text, hint, later)
    if len(words) >= 1:
        try:
            return midnight(typed_dates.day(ws, text, hint), zone)
        except BadParameter:
            pass
    raise BadParameter(f"cannot read {text!r} as a time: write \"9:30\", \"9am\", "
                             f"\"yesterday 17:00\" or \"2026-12-01 22:00\"", param_hint=hint)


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
