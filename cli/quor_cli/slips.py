"""Everyday slips the commands point out without refusing: a session left
running far longer than a working day, and a title that looks like a
mistyped session hint.

Each warning is one line on standard error, so that a script reading the
output of `status` or `report` is not disturbed by it.
"""
from __future__ import annotations

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any, Sequence

from .recording import warn

# Past this many hours a running session is most likely a forgotten stop;
# `long_session_hours` in config.toml changes it (`quor config` sets it, the
# core reads it).
LONG_SESSION_HOURS = 12.0
LONG_SESSION_KEY = "long_session_hours"
HINT_CUTOFF = 0.6


# ---- sessions running too long ----

def warn_long_running(ws: Any) -> None:
    """One line on standard error when today's running session has run too
    long (the core's rule and words, as `status` gives them)."""
    from quor_core.quor_core import _front

    for text in _front.long_running(ws):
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
