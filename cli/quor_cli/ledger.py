"""Reading the ledger for the commands: dates in plain words and logs in a range."""
from __future__ import annotations

import datetime

from . import typed_dates
from .cmd import BadParameter, UsageError, UserError

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any


def refuse_untrusted(ws: Any) -> None:
    """Before plugins load or remote files are read: one that a sync brought
    waits for `quor trust`."""
    from .history.trust import refusal

    why = refusal(ws.storage().base_dir())
    if why:
        raise UserError(why)


def parse_date(ws: Any, text: str | None, hint: str) -> datetime.date:
    """A day in plain words or ISO form (today when `text` is None)."""
    return typed_dates.day(ws, text, hint)


def period_range(ws: Any, text: str, hint: str = "--period"
                 ) -> tuple[datetime.date, datetime.date]:
    """The first and last day of a period in words, a week, a month, a year or a day."""
    from quor_core.quor_core import _front

    return typed_dates.typed(_front.read_period, ws, text, hint)


def date_range(ws: Any, start: str | None, end: str | None, period: str | None = None,
               open_end: bool = False) -> tuple[datetime.date | None, datetime.date | None]:
    """The days asked for by --period or --from/--to. A --from alone runs to today,
    unless `open_end` lets it run to the last log."""
    if period is not None:
        if start or end:
            raise UsageError("--period cannot be combined with --from or --to")
        return period_range(ws, period)
    first = parse_date(ws, start, "--from") if start else None
    last = parse_date(ws, end, "--to") if end else None
    if first and last is None and not open_end:
        last = max(first, ws.today())
    if first and last and first > last:
        raise BadParameter(f"{first} is after the end of the range, {last}",
                                 param_hint="--from")
    return first, last


# Days of the ranges read since the command began that do not read, with why:
# a command over a range shows the other days and then `require_complete`
# fails, so that neither a person nor a script takes its total for complete.
UNREADABLE_DAYS: dict[datetime.date, str] = {}


def logs_between(ws: Any, first: datetime.date | None, last: datetime.date | None) -> list[Any]:
    """The stored logs whose dates fall in the inclusive range, oldest first;
    a day that does not read is left out and kept in UNREADABLE_DAYS.

    Every command reads a range of logs through here. Only days that have a
    file are read, so that a report never carries a running session over
    midnight as a side effect.
    """
    try:
        return ws.logs.get_logs_between(first, last)
    except (ValueError, RuntimeError, OSError):
        pass  # some day does not read: read them one by one to find it
    from .runtime import one_line

    logs = []
    for day in ws.logs.list_log_dates():
        if (first is not None and day < first) or (last is not None and day > last):
            continue
        try:
            logs += ws.logs.get_logs_between(day, day)
        except (ValueError, RuntimeError, OSError) as exc:
            UNREADABLE_DAYS[day] = one_line(exc)
    return logs


def require_complete() -> None:
    """Fails, after the command has shown the days that read, when a day of
    its range did not: one line on standard error naming each such day."""
    if not UNREADABLE_DAYS:
        return
    days = sorted(UNREADABLE_DAYS.items())
    UNREADABLE_DAYS.clear()
    named = "; ".join(f"{day} ({why})" for day, why in days)
    raise UserError(f"left out {len(days)} day{'s' if len(days) > 1 else ''} that "
                    f"do{'' if len(days) > 1 else 'es'} not read, so the above is "
                    f"incomplete: {named}")
