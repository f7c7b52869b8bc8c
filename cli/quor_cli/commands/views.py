"""`quor week`, `quor month` and `quor gaps`: a range of days at a glance, as
the front library shows them (the native `quor` prints the same)."""
from __future__ import annotations

import datetime

from .. import front, ledger

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any

    from ..runtime import App


def range_day(ws: Any, text: str | None, word: str) -> datetime.date:
    """The first day of the period `text` names ("last week", "2026-12", any
    day), typed for `word`; today without one."""
    return ws.today() if text is None else ledger.period_range(ws, text, word)[0]


def week(app: App, when: str | None, by: str | None) -> None:
    day = range_day(app.ws, when, "DAY")
    front.done(app, front.core().week(app.ws, day, by, *front.screen(app)))


def month(app: App, when: str | None, by: str | None) -> None:
    day = range_day(app.ws, when, "MONTH")
    front.done(app, front.core().month(app.ws, day, by, *front.screen(app)))


def gaps(app: App, start: str | None, end: str | None, period: str | None, minimum: int) -> None:
    first, last = ledger.date_range(app.ws, start, end, period)
    front.done(app, front.core().gaps(app.ws, first, last, minimum, *front.screen(app)))
