"""`quor week`, `quor month` and `quor gaps`: a range of days at a glance."""
from __future__ import annotations

import datetime

from .. import front, ledger, timefmt
from ..output import Column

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


def merged_spans(log: Any, now: datetime.datetime | None) -> list[tuple[float, float]]:
    """The day's recorded time as disjoint (start, end) instants, in order. A
    session still open counts until now today, and to the day's end before."""
    day_end = datetime.datetime.combine(log.date + datetime.timedelta(days=1), datetime.time(),
                                        log.timezone).timestamp()
    spans = sorted((s.start.timestamp(),
                    s.end.timestamp() if s.end else (now.timestamp() if now else day_end))
                   for s in log.timeline)
    merged: list[tuple[float, float]] = []
    for start, end in spans:
        if merged and start <= merged[-1][1]:
            merged[-1] = (merged[-1][0], max(merged[-1][1], end))
        else:
            merged.append((start, end))
    return merged


def day_gaps(log: Any, now: datetime.datetime | None, minimum: int
             ) -> list[tuple[datetime.datetime, datetime.datetime]]:
    spans = merged_spans(log, now)
    zone = log.timezone
    return [(datetime.datetime.fromtimestamp(a, zone), datetime.datetime.fromtimestamp(b, zone))
            for (_, a), (b, _) in zip(spans, spans[1:]) if b - a >= minimum * 60]


def gaps(app: App, start: str | None, end: str | None, period: str | None, minimum: int) -> None:
    ws = app.ws
    first, last = ledger.date_range(ws, start, end, period)
    if first is None and last is None:
        first = last = ws.today()
    rows, total = [], 0.0
    for log in ledger.logs_between(ws, first, last):
        now = ws.now() if log.date == ws.today() else None
        for a, b in day_gaps(log, now, minimum):
            seconds = timefmt.seconds_between(a, b)
            total += seconds
            rows.append([f"{log.date:%a %Y-%m-%d}", timefmt.clock(a), timefmt.clock(b),
                         timefmt.duration(seconds)])
    if not rows:
        app.out.line("No gaps in this range.")
    else:
        columns = [Column("day"), Column("from"), Column("to"), Column("gap", "right", "cyan")]
        app.out.table(columns, rows, ["total", "", "", timefmt.duration(total)])
    ledger.require_complete()
