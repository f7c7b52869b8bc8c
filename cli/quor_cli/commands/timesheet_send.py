"""`quor timesheet send`: a period's timesheets for an audience, compiled,
signed and submitted in one go after one question.

Everything is judged before anything is written: days without a session for
the audience are skipped, days already sent unchanged are left alone, and a
day that is unresolved (a running session, a merge's note, sessions that
overlap, within the audience's or with another client's: an hour is billed
once, unless --force; a session the next start closed after it ran too long,
until it is confirmed) or a signature that the remote asks for, or that the
day's last sent timesheet had, and that is not given stops the whole send, so
that a week never goes out half.
"""
from __future__ import annotations

import datetime
from typing import Any

import click

from .. import ledger, sheets, timefmt
from ..cmd import NOT_FOUND, Exit, UserError
from ..runtime import App
from ..output import Column, say, visible
from .outgoing import last_sent, required_signers
from .timesheet import chosen_audiences, submit_one


class Unresolved(str):
    """A day's problem that --force sends anyway: what it bills is known to be doubtful."""


class Planned:
    """One day's timesheet for one audience, compiled and not yet stored."""

    __slots__ = ("sheet", "stored", "audience")

    def __init__(self, sheet: Any, stored: Any, audience: str) -> None:
        self.sheet, self.stored, self.audience = sheet, stored, audience


def same_sessions(a: Any, b: Any) -> bool:
    return a is not None and sheets.session_forms(a.timeline) == sheets.session_forms(b.timeline)


def day_plan(app: App, log: Any, plugin: Any, identities: tuple[str, ...],
             problems: list[str], force: bool) -> Planned | None:
    """What goes for the day and audience, or None (said why, or a problem noted)."""
    manager, date = app.ws.timesheets, log.date
    sheet = manager.compile(log, plugin)
    if not sheet.timeline:
        app.out.line(f"{date}: no {plugin.id} sessions")
        return None
    stored = manager.get_timesheet(plugin.id, date)
    if stored and stored.meta.submission_status == "success" and same_sessions(stored, sheet):
        app.out.line(f"{date}: {plugin.id} already sent")
        return None
    if any(s.end is None for s in sheet.timeline):
        problems.append(f"{plugin.id}: {date} has a running session: stop it first")
    problems += [f"{plugin.id}: {date}: {p}" for p in sheets.unconfirmed(sheet, log)]
    if not force:
        problems += [Unresolved(f"{plugin.id}: {date}: {p}") for p in sheets.unresolved(sheet, log)]
    sent = last_sent(app, stored) if stored and not identities else None
    if sent and sent.get("signatures"):
        problems.append(f"{plugin.id}: {date} went out signed by "
                        f"{', '.join(sorted(sent['signatures']))}: add -i NAME")
    return Planned(sheet, stored, plugin.id)


def plan(app: App, dates: list[datetime.date], plugins: list[Any], identities: tuple[str, ...],
         force: bool) -> tuple[list[Planned], list[str]]:
    problems = []
    for plugin in plugins:
        missing = [n for n in required_signers(app, plugin.id) if n not in identities]
        if missing:
            problems.append(f"{plugin.id}: the remote asks for signatures by "
                            f"{', '.join(missing)}: add -i {missing[0]}")
    planned = []
    for date in dates:
        if not app.ws.logs.log_exists(date):
            app.out.line(f"{date}: no log")
            continue
        log = app.ws.logs.get_log(date)
        for plugin in plugins:
            item = day_plan(app, log, plugin, identities, problems, force)
            if item is not None:
                planned.append(item)
    return planned, problems


def priced_plan(app: App, planned: list[Planned]) -> Any:
    """Without a rates file None; else every planned session priced at the
    rate in force on its day: row "K I" is the Kth sheet's Ith session (in
    time order), row "K" the whole sheet, and the total all of them priced
    once."""
    from .. import billing

    rates_text = billing.text(app.ws)
    if rates_text is None:
        return None
    items = [([f"{k} {i}", str(k)], int(timefmt.session_seconds(s)), s, item.sheet.date)
             for k, item in enumerate(planned) for i, s in enumerate(in_order(item))]
    return billing.price(app.ws, rates_text, items,
                         lambda: (s for item in planned for s in item.sheet.timeline), "whole")


def in_order(item: Planned) -> list[Any]:
    return sorted(item.sheet.timeline, key=lambda s: s.start.timestamp())


def show_plan(app: App, planned: list[Planned]) -> Any:
    """Every session that will go, by day, with the total; with rates, each
    session's amount at the rate in force on its day, and the sum. The
    prices (priced_plan), or None."""
    priced = priced_plan(app, planned)
    rows, total, count = [], 0.0, 0
    for k, item in enumerate(planned):
        for i, s in enumerate(in_order(item)):
            seconds = timefmt.session_seconds(s)
            total, count = total + seconds, count + 1
            rows.append([f"{item.sheet.date:%a %Y-%m-%d}" if i == 0 else "",
                         item.audience if i == 0 else "", timefmt.clock(s.start),
                         timefmt.clock(s.end), s.title or "", timefmt.duration(seconds)])
            if priced is not None:
                rows[-1].append(priced.rows[f"{k} {i}"][2])
    columns = [Column("day"), Column("audience", style="bold"), Column("start"), Column("end"),
               Column("title"), Column("time", "right", "cyan")]
    footer = ["total", "", "", "", f"{count} session{'' if count == 1 else 's'}",
              timefmt.duration(total)]
    if priced is not None:
        columns.append(Column(priced.currency, "right"))
        footer.append(priced.total[2])
    app.out.table(columns, rows, footer)
    return priced


def summary(item: Planned, k: int, priced: Any) -> str | None:
    """With rates, what the Kth sheet's line adds after its day: its time
    and its amount at the rates in force on the day (the signed document
    holds no price)."""
    if priced is None:
        return None
    said = timefmt.duration(sum(int(timefmt.session_seconds(s)) for s in item.sheet.timeline))
    return f"{said}, {priced.rows.get(str(k), (None, 0, ''))[2]} {priced.currency}"


def deliver(app: App, item: Planned, k: int, identities: tuple[str, ...], priced: Any) -> bool:
    """Stores, signs and submits one timesheet; a signed one whose sessions
    have not changed is sent as it is."""
    manager, sheet, stored = app.ws.timesheets, item.sheet, item.stored
    if stored and set(identities) <= set(stored.signatures) and same_sessions(stored, sheet):
        sheet = stored
    else:
        manager.write_timesheet(sheet)
        app.change(f"timesheet compile {item.audience} {sheet.date}")
        if identities:
            sheet = manager.sign_timesheet(sheet, list(identities))
            manager.write_timesheet(sheet)
            app.change(f"timesheet sign {item.audience} {sheet.date} as {', '.join(identities)}")
    return submit_one(app, sheet, force=False, summary=summary(item, k, priced))


def synced_first(app: App) -> None:
    """On a ledger that syncs (history with a remote), what the other
    machines sent arrives before the days are judged: a day one of them
    already sent is then left alone. A sync that does not go through stops
    the send; an unreachable remote names --offline."""
    from .. import runtime
    from ..history import setup
    from ..history.git import Git, HistoryError
    from ..history.sync import remote_url
    from .history import sync

    base = runtime.ledger_dir()
    if not setup.enabled(base) or remote_url(Git(base)) is None:
        return
    try:
        sync(app, None)
    except HistoryError as exc:
        way = ("; to send without the other machines' sends, pass --offline (a day one of them "
               "sent may then go twice)") if "Cannot reach" in exc.message else ""
        raise UserError(f"{exc.message}: nothing sent{way}", exc.code) from None
    app.after_recorded.append(lambda: synced_after(app))


def synced_after(app: App) -> None:
    """Once the send is in history: its record goes to the other machines
    at once, so that none of them sends the same day again. A failure
    leaves it for the next sync, with a warning."""
    from ..history.git import HistoryError
    from ..recording import warn
    from .history import sync

    try:
        sync(app, None)
    except HistoryError as exc:
        warn(f"Sent; the other machines learn of it at the next sync: {exc.message}")


def send(app: App, period: str, audiences: tuple[str, ...], identities: tuple[str, ...],
         yes: bool, force: bool, offline: bool = False) -> None:
    ws = app.ws
    if not offline:
        synced_first(app)
    first, last = ledger.period_range(ws, period, "PERIOD")
    dates = [first + datetime.timedelta(days=n)
             for n in range((min(last, ws.today()) - first).days + 1)]
    for name in identities:
        if ws.identities.get_identity(name) is None:
            raise UserError(f"No identity '{name}': create it with quor identity create {name}",
                            NOT_FOUND)
    ledger.refuse_untrusted(ws)
    planned, problems = plan(app, dates, chosen_audiences(ws.timesheets, audiences), identities,
                             force)
    if problems:
        for problem in problems:
            say(f"Error: {problem}", err=True)
        if all(isinstance(p, Unresolved) for p in problems):
            raise UserError("nothing sent: resolve these days, or pass --force to send them "
                            "as they are")
        raise UserError("nothing sent")
    if not planned:
        app.out.line("Nothing to send.")
        return
    priced = show_plan(app, planned)
    if not yes:
        to = ", ".join(dict.fromkeys(item.audience for item in planned))
        click.confirm(f"Send {len(planned)} timesheet{'' if len(planned) == 1 else 's'} to {visible(to)}?",
                      abort=True)
    failures = sum(not deliver(app, item, k, identities, priced)
                   for k, item in enumerate(planned))
    if failures:
        raise Exit(1)
