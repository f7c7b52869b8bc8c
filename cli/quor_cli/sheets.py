"""What the timesheet commands judge before a timesheet is compiled or sent.

A timesheet is stale for its audience when the sessions that audience would
compile now differ from the ones it holds: a change to another client's
session of the same day changes the day's log, not this timesheet. A day
whose sessions hold a note a merge left ("[other title: ...]"), overlap each
other, or overlap another session of the day (another client's, or one with
no client: the same hour billed twice) is unresolved: what it would bill is
not known yet.
"""
from __future__ import annotations

import datetime
import re

from . import front, ledger
from .cmd import UsageError

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any

MERGE_NOTE = re.compile(r"\[other [a-z_]+: ")


def days_asked(ws: Any, when: str | None, start: str | None, end: str | None,
               period: str | None) -> tuple[list[datetime.date], bool]:
    """The days of WHEN, or of --period or --from/--to up to today, and
    whether one day was named (its mistakes are errors, not lines)."""
    if when is not None and (start or end or period):
        raise UsageError("give a day or --period/--from/--to, not both")
    if when is not None or not (start or end or period):
        return [ledger.parse_date(ws, when, "WHEN")], True
    first, last = ledger.date_range(ws, start, end, period)
    if first is None:
        raise UsageError("--to needs --from")
    last = min(last or ws.today(), ws.today())
    return [first + datetime.timedelta(days=n) for n in range((last - first).days + 1)], False


def session_forms(timeline: list[Any]) -> list[dict[str, Any]]:
    """Sessions as comparable values: aware times compare as instants."""
    return [s.as_dict() for s in timeline]


def current(ws: Any, sheet: Any) -> Any | None:
    """The timesheet its audience would compile from the day's log now, or
    None when the audience is gone (only the log's hash can judge then)."""
    ledger.refuse_untrusted(ws)
    manager = ws.timesheets
    plugin = manager.get_audience(sheet.meta.audience_id)
    if plugin is None or not callable(getattr(plugin, "compile_time_sheet", None)):
        return None
    if not ws.logs.log_exists(sheet.date):
        return None
    return manager.compile(ws.logs.get_log(sheet.date), plugin)


def is_stale(ws: Any, sheet: Any) -> bool:
    """Whether the audience's sessions of the day changed since compilation."""
    from quor_core import models

    if not ws.logs.log_exists(sheet.date):
        return bool(sheet.timeline)
    if sheet.meta.log_hash == models.Log.calculate_hash(ws.logs.read_log_raw(sheet.date)):
        return False
    try:
        now = current(ws, sheet)
    except (ValueError, RuntimeError):  # the audience fails: only the hash can judge
        return True
    if now is None:
        return True
    return session_forms(now.timeline) != session_forms(sheet.timeline)


def unconfirmed(sheet: Any, log: Any) -> list[str]:
    """Each session of the timesheet that a start closed after it ran too
    long and that is not confirmed yet, with the commands that settle it:
    --force does not send it, since it is most likely a stop forgotten."""
    return front.core().unconfirmed_problems(log, sheet.timeline)


def unresolved(sheet: Any, log: Any) -> list[str]:
    """Each session a merge left a note in, and each pair that bills an hour
    twice (within the timesheet, or with a session of the day `log` it does
    not hold), named."""
    rules = front.core()
    timeline = sorted(sheet.timeline, key=lambda s: s.start.timestamp())
    found = [f"{rules.timed_name(s)} holds a merge note \"{s.note}\""
             for s in timeline if s.note and MERGE_NOTE.search(s.note)]
    return found + rules.billed_twice(timeline, log.timeline)
