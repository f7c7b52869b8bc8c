"""Reading the ledger for the commands: dates in plain words and logs in a range."""
from __future__ import annotations

import datetime
from typing import Any

import click


def parse_date(ws: Any, text: str | None, hint: str) -> datetime.date:
    """A natural-language date; a text that does not parse is a usage error."""
    try:
        return ws.parse_natural_date(text)
    except ValueError as exc:
        raise click.BadParameter(str(exc), param_hint=hint) from None


def parse_datetime(ws: Any, text: str | None, hint: str) -> datetime.datetime:
    """A natural-language time of today; anything else is a usage error."""
    try:
        return ws.parse_natural_datetime(text)
    except ValueError as exc:
        raise click.BadParameter(str(exc), param_hint=hint) from None


def date_range(ws: Any, start: str | None, end: str | None
               ) -> tuple[datetime.date | None, datetime.date | None]:
    first = parse_date(ws, start, "--from") if start else None
    last = parse_date(ws, end, "--to") if end else None
    if first and last and first > last:
        raise click.BadParameter(f"{first} is after the end of the range, {last}",
                                 param_hint="--from")
    return first, last


def logs_between(ws: Any, first: datetime.date | None, last: datetime.date | None) -> list[Any]:
    """The stored logs whose dates fall in the inclusive range, oldest first.

    Only days that have a file are read, so that a report never carries a
    running session over midnight as a side effect.
    """
    logs = ws.logs
    every = logs.list_log_dates()
    dates = [d for d in every if (first is None or d >= first) and (last is None or d <= last)]
    if dates and len(dates) == len(every):
        return logs.list_logs()  # one call for the whole ledger
    return [logs.get_log(d) for d in dates]
