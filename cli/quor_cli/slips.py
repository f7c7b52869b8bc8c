"""Everyday slips the commands point out without refusing: a session left
running far longer than a working day, and a title that looks like a
mistyped session hint.

Each warning is one line on standard error, so that a script reading the
output of `status` or `report` is not disturbed by it.
"""
from __future__ import annotations

TYPE_CHECKING = False
if TYPE_CHECKING:
    import datetime
    from typing import Any, Sequence

from . import timefmt
from .recording import parse_when, warn

# Past this many hours a running session is most likely a forgotten stop;
# `long_session_hours` in config.toml changes it.
LONG_SESSION_HOURS = 12.0
LONG_SESSION_KEY = "long_session_hours"
# The suggested end of a forgotten session: the end of a usual working day,
# or, for a session begun late in the day, a little after its start.
USUAL_END_HOUR = 18
HINT_CUTOFF = 0.6


# ---- sessions running too long ----

def long_session_hours(ws: Any) -> float:
    """The configured threshold. The module's configuration reader keeps only
    the keys it knows, so config.toml is read here; a value that is not a
    positive number is named on standard error and the default used."""
    import os

    path = os.path.join(ws.storage().base_dir(), "config.toml")
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return LONG_SESSION_HOURS
    if LONG_SESSION_KEY.encode() not in data:  # the usual case: no TOML reading at all
        return LONG_SESSION_HOURS
    from .tomlread import loads

    try:
        value = loads(data.decode("utf-8")).get(LONG_SESSION_KEY, LONG_SESSION_HOURS)
    except ValueError:  # UnicodeDecodeError included
        return LONG_SESSION_HOURS  # `quor check` names a config.toml that does not read
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not value > 0:
        warn(f"config.toml: {LONG_SESSION_KEY} = {value!r} is not a positive number of hours; "
             f"using {LONG_SESSION_HOURS:g}")
        return LONG_SESSION_HOURS
    return float(value)


def suggested_end(start: datetime.datetime, until: datetime.datetime,
                  hours: float) -> datetime.datetime:
    """When a forgotten session most likely ended: 18:00 of its first day when it
    began at least an hour before, else the full hour after the next; never
    later than `until`, else `hours` after its start."""
    import datetime

    zone = start.tzinfo
    if start.hour < USUAL_END_HOUR - 1:
        end = datetime.datetime.combine(start.date(), datetime.time(USUAL_END_HOUR), tzinfo=zone)
    else:
        hour = start.replace(minute=0, second=0, microsecond=0)
        end = datetime.datetime.fromtimestamp(hour.timestamp() + 2 * 3600, zone)
    if end.timestamp() >= until.timestamp():
        end = datetime.datetime.fromtimestamp(start.timestamp() + hours * 3600, zone)
    return end.replace(second=0, microsecond=0)


def at_text(ws: Any, moment: datetime.datetime) -> str:
    """`moment` in the shortest words `quor stop --at` reads back to it: "18:00",
    "yesterday 18:00", "FRI 18:00" within the last week, else the date."""
    today = ws.today()
    clock = timefmt.clock(moment)
    days = today.toordinal() - moment.date().toordinal()
    texts = [clock] if days == 0 else ["yesterday " + clock] if days == 1 else []
    if 1 < days < 7:
        texts.append(f"{moment:%a} {clock}".upper())
    for text in texts:
        try:
            if parse_when(ws, text, "--at", end=True).timestamp() == moment.timestamp():
                return text
        except Exception:  # a form this ledger's reader does not take: the next one
            continue
    return f"{moment.date().isoformat()} {clock}"


def long_running_text(ws: Any, pieces: Sequence[tuple[datetime.date, Any]],
                      until: datetime.datetime) -> str | None:
    """The warning for the running session `pieces` (oldest first, as
    `recording.chain` gives them) at `until`, when it has run too long."""
    if not pieces:
        return None
    first, running = pieces[0][1], pieces[-1][1]
    elapsed = timefmt.seconds_between(first.start, until)
    hours = long_session_hours(ws)
    if elapsed <= hours * 3600:
        return None
    end = suggested_end(first.start, until, hours)
    return (f"{running.title or '(untitled)'} has been running for {timefmt.duration(elapsed)}; "
            f"if you forgot to stop, quor stop --at '{at_text(ws, end)}'")


def warn_long_running(ws: Any, pieces: Sequence[tuple[datetime.date, Any]] | None = None,
                      now: datetime.datetime | None = None) -> None:
    """One line on standard error when the running session has run too long."""
    if pieces is None:
        from .recording import chain

        try:
            pieces = chain(ws, ws.logs.get_log(ws.today()))
        except (ValueError, RuntimeError, OSError):
            return  # a day that does not read is named by the command's own reading
    if pieces:
        text = long_running_text(ws, pieces, now or ws.now())
        if text is not None:
            warn(text)


# ---- titles ----

def sources_of(data: dict[str, Any]) -> set[str]:
    """The plan sources (clients) of the day's start data."""
    values = [*data["roles"], *data["subjects"], *data["modes"], *data["impacts"],
              *data["trackers"]]
    return {v.split(":", 1)[0] for v in values if ":" in v}


def names_a_client(title: str, values: dict[str, Any], sources: set[str]) -> bool:
    """Whether the session is booked to a plan's source: by a qualified value or
    tracker, or by naming the source in its title."""
    given = [values.get(f) for f in ("role", "subject", "mode", "impact")]
    given += list(values.get("trackers") or [])
    if any(isinstance(v, str) and v.split(":", 1)[0] in sources for v in given if v):
        return True
    words = title.casefold().split()
    return any(source.casefold() in words for source in sources)


def closest_hint(title: str, hints: Sequence[dict[str, Any]]) -> str | None:
    """The hint title closest to `title`, if any is close; None when one matches."""
    import difflib

    titles = {h["title"].casefold(): h["title"] for h in hints}
    if title.casefold() in titles:
        return None
    close = difflib.get_close_matches(title.casefold(), list(titles), n=1, cutoff=HINT_CUTOFF)
    return titles[close[0]] if close else None


def warn_unplanned_title(title: str | None, values: dict[str, Any], data: dict[str, Any]) -> None:
    """A title that matches no session hint, books nothing to a client, and is
    close to a hint of the day: most likely a typo of that hint."""
    if not title or not data["hints"]:
        return
    if names_a_client(title, values, sources_of(data)):
        return
    hint = closest_hint(title, data["hints"])
    if hint is not None:
        warn(f"'{title}' matches no session hint and names no client; "
             f"did you mean '{hint}'?")
