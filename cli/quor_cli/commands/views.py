"""`quor week`, `quor month` and `quor gaps`: a range of days at a glance."""
from __future__ import annotations

import datetime

from .. import front, ledger, recording, slips, timefmt
from ..output import Column, bar

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any

    from ..runtime import App


def show_days(app: App, logs: list[Any], first: datetime.date, last: datetime.date,
              by: str | None, title: str) -> None:
    """One row per day: its time per value of `by`, its total and, on a
    terminal, a bar; the front library works them out."""
    ws = app.ws
    groups, rows, shares, footer, unconfirmed = front.core().range_table(
        logs, first, last, by, ws.today(), ws.now())
    columns = [Column("day")] + [Column(g, "right") for g in groups] + [
        Column("total", "right", "cyan")] + ([Column("", style="green")] if app.out.terminal else [])
    if app.out.terminal:
        rows = [[*row, bar(share)] for row, share in zip(rows, shares)]
        footer = [*footer, ""]
    app.out.table(columns, rows, footer, title=title)
    for line in unconfirmed:
        recording.warn(line)


def warn_overlaps(ws: Any, logs: list[Any]) -> None:
    """One line per day whose sessions overlap; today's running one counts until now."""
    today, now = ws.today(), ws.now()
    for log in logs:
        said = front.core().overlap_day_warning(log.date, log.timeline,
                                                now if log.date == today else None)
        if said:
            recording.warn(said)


def show_range(app: App, first: datetime.date, last: datetime.date, by: str | None,
               title: str) -> None:
    logs = ledger.logs_between(app.ws, first, last)
    show_days(app, logs, first, last, by, title)
    warn_overlaps(app.ws, logs)


def range_of(ws: Any, text: str | None, word: str,
             span: str) -> tuple[datetime.date, datetime.date]:
    """The week or month (`span`) named by `text`: "last week", "2026-12" or
    any day in it."""
    from quor_core.quor_core import _front

    first = ws.today() if text is None else ledger.period_range(ws, text, word)[0]
    return _front.week_of(first) if span == "week" else _front.month_of(first)


def week(app: App, when: str | None, by: str | None) -> None:
    first, last = range_of(app.ws, when, "DAY", "week")
    week_number = first.isocalendar()[1]
    show_range(app, first, last, by, f"Week {week_number}: {first} to {last}")
    slips.warn_long_running(app.ws)
    ledger.require_complete()


def month(app: App, when: str | None, by: str | None) -> None:
    first, last = range_of(app.ws, when, "MONTH", "month")
    today = app.ws.today()
    if first <= today < last:
        last = today  # the days still to come have no time to show
    show_range(app, first, last, by, f"{first:%B %Y}")
    ledger.require_complete()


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
