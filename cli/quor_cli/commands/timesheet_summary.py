"""`quor timesheet summary`: what a period bills each audience.

Each day's sessions are those the audience compiles from the day's log now
(what `timesheet send` would send), priced at the rate in force on that day.
A row is one audience at one rate: a rate that changes within the period
makes two rows, and time without a rate is a row of its own, never priced
at 0. A day whose sessions bill an hour twice is named on standard error.
"""
from __future__ import annotations

import datetime
from decimal import Decimal
from typing import Any

from .. import billing, ledger, recording, sheets, timefmt
from ..output import Column
from ..runtime import App
from .timesheet import chosen_audiences


class Row:
    """One audience's time at one rate (None: no rate) over the period."""

    __slots__ = ("audience", "rate", "days", "seconds")

    def __init__(self, audience: str, rate: Decimal | None) -> None:
        self.audience, self.rate = audience, rate
        self.days: set[datetime.date] = set()
        self.seconds = 0

    def amount(self, rates: billing.Rates) -> Decimal | None:
        return None if self.rate is None else rates.rounded(self.rate * self.seconds / 3600)

    def cells(self, rates: billing.Rates) -> list[Any]:
        amount = self.amount(rates)
        return [self.audience, len(self.days), self.seconds, timefmt.duration(self.seconds),
                "no rate" if self.rate is None else str(self.rate),
                "" if amount is None else str(amount)]


def priced_rows(app: App, dates: list[datetime.date], plugins: list[Any],
                rates: billing.Rates) -> list[Row]:
    rows: dict[tuple[str, Decimal | None], Row] = {}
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
                if session.end is None:
                    continue  # a running session bills nothing yet
                rate = rates.rate_of(session, date)
                row = rows.setdefault((plugin.id, rate), Row(plugin.id, rate))
                row.days.add(date)
                row.seconds += int(timefmt.closed_seconds(session))
    return sorted(rows.values(), key=lambda r: (r.audience, r.rate is None, r.rate or 0))


HEADER = ["audience", "days", "seconds", "hours", "rate", "amount"]


def render_csv(rows: list[Row], rates: billing.Rates) -> str:
    import csv
    import io

    buffer = io.StringIO()
    writer = csv.writer(buffer, lineterminator="\n")
    writer.writerow([*HEADER, "currency"])
    for row in rows:
        writer.writerow([*row.cells(rates), rates.currency])
    return buffer.getvalue()


def render_json(rows: list[Row], rates: billing.Rates, first: datetime.date,
                last: datetime.date) -> str:
    import json

    items = []
    for row in rows:
        amount = row.amount(rates)
        items.append({"audience": row.audience, "days": len(row.days), "seconds": row.seconds,
                      "rate": None if row.rate is None else str(row.rate),
                      "amount": None if amount is None else str(amount)})
    total = sum((r.amount(rates) or Decimal(0) for r in rows), Decimal(0))
    document = {"from": first.isoformat(), "to": last.isoformat(), "currency": rates.currency,
                "rows": items, "total": str(rates.rounded(total))}
    return json.dumps(document, indent=2) + "\n"


def summary(app: App, period: str, audiences: tuple[str, ...], fmt: str) -> None:
    ws = app.ws
    first, last = ledger.period_range(ws, period)
    ledger.refuse_untrusted(ws)
    rates = billing.read(ws)
    dates = [first + datetime.timedelta(days=n) for n in range((last - first).days + 1)]
    billing.checked(ws, rates, lambda: (s for d in dates if ws.logs.log_exists(d)
                                        for s in ws.logs.get_log(d).timeline))
    rows = priced_rows(app, dates, chosen_audiences(ws.timesheets, audiences), rates)
    if fmt == "csv":
        app.out.raw(render_csv(rows, rates))
        return
    if fmt == "json":
        app.out.raw(render_json(rows, rates, first, last))
        return
    if not rows:
        app.out.line("No sessions for these audiences in this period.")
        return
    columns = [Column("audience", style="bold"), Column("days", "right"),
               Column("hours", "right", "cyan"), Column("rate", "right"),
               Column(rates.currency, "right")]
    table = [[str(c) for i, c in enumerate(row.cells(rates)) if i != 2] for row in rows]
    total = sum((r.amount(rates) or Decimal(0) for r in rows), Decimal(0))
    seconds = sum(r.seconds for r in rows)
    footer = ["total", "", timefmt.duration(seconds), "", str(rates.rounded(total))]
    app.out.table(columns, table, footer)
