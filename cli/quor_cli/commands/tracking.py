"""`quor start`, `quor stop` and `quor status`: the running session."""
from __future__ import annotations

from .. import front, recording, timefmt

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any

    from ..runtime import App

describe = recording.describe


def day_total(log: Any, now: Any) -> float:
    if log.is_closed():  # the core's durations: no datetime is made
        return sum(timefmt.closed_seconds(s) for s in log.timeline)
    return sum(timefmt.session_seconds(s, now) for s in log.timeline)


def start(app: App, title: str | None, at: str | None, since: str | None, force: bool,
          later: bool = False, **fields: Any) -> None:
    flag = "--since" if since and not at else "--at"
    text = at or since
    when = recording.parse_when(app.ws, text, flag, later=later) if text else None
    front.done(app, front.core().start(app.ws, title, fields["role"], fields["subject"],
                                       fields["mode"], fields["impact"], list(fields["trackers"]),
                                       fields["note"], force, when))


def stop(app: App, at: str | None, allow_overlap: bool, later: bool = False) -> None:
    ws = app.ws
    if at is None:
        front.done(app, front.core().stop(ws))
        return
    when = recording.parse_when(ws, at, "--at", end=True, later=later)
    front.done(app, front.core().stop_at(ws, when, allow_overlap))


def status(app: App, as_json: bool = False, quiet: bool = False) -> None:
    form = "quiet" if quiet else "json" if as_json else "text"
    front.done(app, front.core().status(app.ws, form))
