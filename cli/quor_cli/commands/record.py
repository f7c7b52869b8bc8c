"""`quor track`, `continue`, `cancel`, `modify`, `delete` and `confirm`:
recording past time and correcting it, each change checked as `start` checks
a new session."""
from __future__ import annotations

import datetime
from typing import Any

from .. import ledger, recording
from ..cmd import UsageError
from ..runtime import App


def track(app: App, start_text: str, end_text: str, title: str | None, force: bool,
          allow_overlap: bool, later: bool, fill: bool = False, adjust: bool = False,
          **fields: Any) -> None:
    from .. import front

    if fill and adjust:
        raise UsageError("--fill and --adjust cannot be combined")
    ws = app.ws
    start = recording.parse_when(ws, start_text, "FROM", later=later)
    end = recording.parse_when(ws, end_text, "TO", day=start.date(), end=True, later=later)
    if front.core().end_on_next_day(end_text, start, end):
        end = recording.parse_when(ws, end_text, "TO", day=start.date() + datetime.timedelta(days=1),
                                   later=later)
    front.done(app, front.core().track(
        ws, start, end, title, fields["role"], fields["subject"], fields["mode"],
        fields["impact"], list(fields["trackers"]), fields["note"], force, allow_overlap,
        "fill" if fill else "adjust" if adjust else None))


def continue_(app: App, which: str | None, at: str | None, force: bool) -> None:
    from .. import front

    ws = app.ws
    when = recording.parse_when(ws, at, "--at") if at else None
    front.done(app, front.core().continue_(ws, which, force, when))


def cancel(app: App) -> None:
    from .. import front

    front.done(app, front.core().cancel(app.ws))


def modify(app: App, when: str, number: int, start_text: str | None, end_text: str | None,
           title: str | None, force: bool, allow_overlap: bool, later: bool,
           set_trackers: bool = False, **fields: Any) -> None:
    from .. import front

    ws = app.ws
    day = ledger.parse_date(ws, when, "DAY")
    start = (recording.parse_when(ws, start_text, "--start", day=day, later=later) if start_text
             else None)
    end = (recording.parse_when(ws, end_text, "--end", day=day, end=True, later=later) if end_text
           else None)
    front.done(app, front.core().modify(
        ws, day, number, start, end, title, fields["role"], fields["subject"], fields["mode"],
        fields["impact"], list(fields["trackers"]) or None, fields["note"], force, allow_overlap,
        set_trackers))


def delete(app: App, when: str, number: int) -> None:
    from .. import front

    ws = app.ws
    front.done(app, front.core().delete(ws, ledger.parse_date(ws, when, "DAY"), number))


def confirm(app: App, when: str, number: int) -> None:
    from .. import front

    ws = app.ws
    front.done(app, front.core().confirm(ws, ledger.parse_date(ws, when, "DAY"), number))
