"""`quor timesheet unsent`: the days of a period whose sessions an audience
was never sent, or that changed since they were.

What went out is the copy of the last document each audience took
(<date>.json.sent, kept in the ledger and synced with it), else, for a day
sent before such copies were kept, the stored timesheet marked sent. A copy
that does not read counts as nothing sent: the day is listed, never hidden.
"""
from __future__ import annotations

import datetime
import json
import os
from typing import Any

from .. import ledger, timefmt
from ..output import Column
from ..runtime import App
from .outgoing import last_sent, sent_path
from .timesheet import chosen_audiences


def sent_sessions(app: App, sheet: Any) -> list[Any] | None:
    """The sessions that went out for the sheet's day and audience, as the
    document holds them; None when nothing went."""
    if os.path.exists(sent_path(app, sheet)):
        sent = last_sent(app, sheet)
        return sent["timeline"] if sent and isinstance(sent.get("timeline"), list) else None
    stored = app.ws.timesheets.get_timesheet(sheet.meta.audience_id, sheet.date)
    if stored is not None and stored.meta.submission_status == "success":
        return document_sessions(stored)
    return None


def document_sessions(sheet: Any) -> list[Any]:
    return json.loads(sheet.submittable_timesheet().canonical_form())["timeline"]


def state_of(app: App, sheet: Any) -> str | None:
    """"never sent", "changed since sent", or None when what went is current."""
    went = sent_sessions(app, sheet)
    if went is None:
        return "never sent"
    return None if went == document_sessions(sheet) else "changed since sent"


def unsent(app: App, period: str, audiences: tuple[str, ...]) -> None:
    ws = app.ws
    first, last = ledger.period_range(ws, period)
    ledger.refuse_untrusted(ws)
    plugins = chosen_audiences(ws.timesheets, audiences)
    rows = []
    day = first
    while day <= min(last, ws.today()):
        if ws.logs.log_exists(day):
            log = ws.logs.get_log(day)
            for plugin in plugins:
                sheet = ws.timesheets.compile(log, plugin)
                if not sheet.timeline:
                    continue
                state = state_of(app, sheet)
                if state:
                    seconds = sum(timefmt.session_seconds(s) for s in sheet.timeline
                                  if s.end is not None)
                    rows.append([f"{day:%a %Y-%m-%d}", plugin.id, state,
                                 str(len(sheet.timeline)), timefmt.duration(seconds)])
        day += datetime.timedelta(days=1)
    if not rows:
        app.out.line("Every day with sessions of these audiences was sent as it is.")
        return
    app.out.table([Column("day"), Column("audience", style="bold"), Column("state", style="red"),
                   Column("sessions", "right"), Column("time", "right", "cyan")], rows)
    sheets_hint = " ".join(f"-a {a}" for a in dict.fromkeys(r[1] for r in rows))
    app.out.line(f"Send them with: quor timesheet send \"{period}\" {sheets_hint}")
