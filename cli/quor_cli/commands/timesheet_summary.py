"""`quor timesheet summary`: what a period bills each audience.

Each day's sessions are those the audience compiles from the day's log now
(what `timesheet send` would send), priced at the rate in force on that day.
A row is one audience at one rate: a rate that changes within the period
makes two rows, and time without a rate is a row of its own, never priced
at 0. A day whose sessions bill an hour twice is named on standard error.
"""
from __future__ import annotations

import datetime
from typing import Any

from .. import billing, ledger, recording, sheets, timefmt
from ..output import Column
from ..runtime import App
from .timesheet import chosen_audiences


class Row:
    """One audience's time at one rate (None: no rate) over the period, and
    its amount once priced."""

    __slots__ = ("audience", "rate", "days", "seconds", "amount")

    def __init__(self, audience: str, rate: tuple[int, str] | None) -> None:
        self.audience, self.rate = audience, rate
        self.days: set[datetime.date] = set()
        self.seconds = 0
        self.amount: str | None = None

    def cells(self) -> list[Any]:
        return [self.audience, len(self.days), self.seconds, timefmt.duration(self.seconds),
                "no rate" if self.rate is None else self.rate[1], self.amount or ""]


Billed = tuple[str, Any, datetime.date, int]  # (audience, session, day, seconds)


def billed_sessions(app: App, dates: list[datetime.date], plugins: list[Any]) -> list[Billed]:
    """Each closed session each audience compiles from each day's log."""
    found = []
    logs = app.ws.logs
    for date in dates:
        if not logs.log_exists(date):
            continue
        log = logs.get_log(date)
        for plugin in plugins:
            sheet = app.ws.timesheets.compile(log, plugin)
            for problem in sheets.unconfirmed(sheet, log) + sheets.unresolved(sheet, log):
                recording.warn(f"{plugin.id}: {date}: {problem}")
            for session in sheet.timeline:
                if session.end is not None:  # a running session bills nothing yet
                    found.append((plugin.id, session, date,
                                  int(timefmt.closed_seconds(session))))
    return found


def priced_rows(ws: Any, rates_text: str | None, billed: list[Billed],
                sessions: Any) -> tuple[list[Row], billing.Priced]:
    """The rows by audience and rate in force, each priced once (at the rate
    of its first session, which all of its time shares), and the prices,
    whose total is the rows' rounded amounts added up."""
    at_rates = billing.price(ws, rates_text, [([a], n, s, d) for a, s, d, n in billed], sessions)
    rows: dict[tuple[str, int | None], Row] = {}
    first: dict[tuple[str, int | None], tuple[Any, datetime.date]] = {}
    for (audience, session, date, seconds), rate in zip(billed, at_rates.rates):
        key = (audience, rate[0] if rate else None)
        row = rows.setdefault(key, Row(audience, rate))
        first.setdefault(key, (session, date))
        row.days.add(date)
        row.seconds += seconds
    items = [([str(n)], row.seconds, *first[key]) for n, (key, row) in enumerate(rows.items())]
    priced = billing.price(ws, rates_text, items, sessions, "sum")
    for n, row in enumerate(rows.values()):
        row.amount = priced.rows[str(n)][0]
    ordered = sorted(rows.values(), key=lambda r: (r.audience, r.rate is None,
                                                  r.rate[0] if r.rate else 0))
    return ordered, priced


HEADER = ["audience", "days", "seconds", "hours", "rate", "amount"]


def render_csv(rows: list[Row], currency: str) -> str:
    import csv
    import io

    buffer = io.StringIO()
    writer = csv.writer(buffer, lineterminator="\n")
    writer.writerow([*HEADER, "currency"])
    for row in rows:
        writer.writerow([*row.cells(), currency])
    return buffer.getvalue()


def render_json(rows: list[Row], priced: billing.Priced, first: datetime.date,
                last: datetime.date) -> str:
    import json

    items = [{"audience": row.audience, "days": len(row.days), "seconds": row.seconds,
              "rate": None if row.rate is None else row.rate[1], "amount": row.amount}
             for row in rows]
    document = {"from": first.isoformat(), "to": last.isoformat(), "currency": priced.currency,
                "rows": items, "total": priced.total[0]}
    return json.dumps(document, indent=2) + "\n"


def summary(app: App, period: str, audiences: tuple[str, ...], fmt: str) -> None:
    ws = app.ws
    first, last = ledger.period_range(ws, period)
    ledger.refuse_untrusted(ws)
    rates_text = billing.text(ws)
    dates = [first + datetime.timedelta(days=n) for n in range((last - first).days + 1)]

    def sessions() -> Any:
        return (s for d in dates if ws.logs.log_exists(d) for s in ws.logs.get_log(d).timeline)

    billing.price(ws, rates_text, [], sessions)  # the rates refused before any warning
    billed = billed_sessions(app, dates, chosen_audiences(ws.timesheets, audiences))
    rows, priced = priced_rows(ws, rates_text, billed, sessions)
    if fmt == "csv":
        app.out.raw(render_csv(rows, priced.currency))
        return
    if fmt == "json":
        app.out.raw(render_json(rows, priced, first, last))
        return
    if not rows:
        app.out.line("No sessions for these audiences in this period.")
        return
    columns = [Column("audience", style="bold"), Column("days", "right"),
               Column("hours", "right", "cyan"), Column("rate", "right"),
               Column(priced.currency, "right")]
    table = [[str(c) for i, c in enumerate(row.cells()) if i != 2] for row in rows]
    seconds = sum(r.seconds for r in rows)
    footer = ["total", "", timefmt.duration(seconds), "", priced.total[2]]
    app.out.table(columns, table, footer)
