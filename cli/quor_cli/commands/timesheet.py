"""`quor timesheet`: compile, sign, submit and inspect timesheets."""
from __future__ import annotations

import contextlib
import datetime
from typing import Any, Iterator

from .. import ledger, sheets
from ..addresses import redact, remember_secret_names
from ..cmd import CONFLICT, NOT_FOUND, Exit, UserError
from ..runtime import App, one_line
from ..output import Column, say
from .outgoing import last_sent, record_sent, refusal


def optional_day(app: App, when: str | None) -> datetime.date | None:
    return ledger.parse_date(app.ws, when, "WHEN") if when else None


def stored_sheets(app: App, date: datetime.date, audiences: tuple[str, ...]) -> list[Any]:
    """The day's stored timesheets, of the named audiences when given."""
    manager = app.ws.timesheets
    if audiences:
        sheets = []
        for audience in audiences:
            sheet = manager.get_timesheet(audience, date)
            if sheet is None:
                raise UserError(f"No timesheet for audience '{audience}' on {date}", NOT_FOUND)
            sheets.append(sheet)
        return sheets
    sheets = manager.list_timesheets(date)
    if not sheets:
        raise UserError(f"No timesheets on {date}. Compile one with: quor timesheet compile",
                        NOT_FOUND)
    return sheets


def state(sheet: Any) -> str:
    meta = sheet.meta
    if meta.submission_status:
        return meta.submission_status
    return "signed" if sheet.signatures else "compiled"


def show_sheets(app: App, sheets: list[Any], empty: str) -> None:
    if not sheets:
        app.out.line(empty)
        return
    rows = []
    for sheet in sheets:
        meta = sheet.meta
        submitted = meta.submitted_at.strftime("%Y-%m-%d %H:%M") if meta.submitted_at else ""
        rows.append([f"{sheet.date}", meta.audience_id, str(len(sheet.timeline)),
                     ", ".join(sorted(sheet.signatures)), state(sheet), submitted,
                     redact(meta.submission_error or "")])
    columns = [Column("date"), Column("audience", style="bold"), Column("sessions", "right"),
               Column("signed by"), Column("status"), Column("submitted"), Column("error", style="red")]
    app.out.table(columns, rows)


def is_audience(plugin: Any) -> bool:
    """Every remote is a plugin instance; only some of them compile timesheets."""
    return callable(getattr(plugin, "compile_time_sheet", None))


def chosen_audiences(manager: Any, names: tuple[str, ...]) -> list[Any]:
    if not names:
        plugins = [p for p in manager.audiences() if is_audience(p)]
        if not plugins:
            raise UserError("No audiences: add a remote whose plugin is an audience")
        return plugins
    plugins = []
    for name in names:
        plugin = manager.get_audience(name)
        if plugin is None:
            raise UserError(f"No remote '{name}' in the ledger", NOT_FOUND)
        if not is_audience(plugin):
            raise UserError(f"The remote '{name}' is not an audience")
        plugins.append(plugin)
    return plugins


def refuse_running(log: Any) -> None:
    running = [s for s in log.timeline if s.end is None]
    if running:
        first = running[0]
        title = f"'{first.title}' " if first.title else ""
        raise UserError(
            f"The log of {log.date} has a running session ({title}since "
            f"{first.start.strftime('%H:%M')}): stop it first, or pass --allow-running", CONFLICT)


def signers(sheet: Any) -> str:
    return ", ".join(sorted(sheet.signatures))


def compile_one(app: App, log: Any, plugin: Any, allow_empty: bool, force: bool) -> bool:
    """Compiles and stores one audience's timesheet of the day; False when refused."""
    manager, date = app.ws.timesheets, log.date
    stored = manager.get_timesheet(plugin.id, date)
    sheet = manager.compile(log, plugin)
    if not sheet.timeline and not allow_empty:
        app.out.line(f"{date}: no {plugin.id} sessions")
        return True
    if stored and stored.signatures and not force and \
            sheets.session_forms(stored.timeline) == sheets.session_forms(sheet.timeline):
        app.out.line(f"Kept {plugin.id} for {date}: signed by {signers(stored)}, "
                     f"and its sessions have not changed")
        return True
    if unconfirmed := sheets.unconfirmed(sheet, log):
        say(f"Error: {plugin.id}: {date} not compiled: {'; '.join(unconfirmed)}", err=True)
        return False
    problems = sheets.unresolved(sheet, log)
    if problems and not force:
        say(f"Error: {plugin.id}: {date} not compiled: {'; '.join(problems)}: "
                   f"resolve them with quor edit {date}, or pass --force", err=True)
        return False
    if stored and stored.signatures and stored.meta.submission_status == "success" \
            and last_sent(app, stored) is None:
        # Sent before copies of sent documents were kept: what goes is known
        # to have been signed, which is what submit needs to know.
        record_sent(app, stored)
    manager.write_timesheet(sheet)
    count = len(sheet.timeline)
    app.change(f"timesheet compile {sheet.meta.audience_id} {date}")
    app.out.line(f"Compiled {sheet.meta.audience_id} for {date}: "
                 f"{count} session{'' if count == 1 else 's'}", style="green")
    if stored and stored.signatures:
        say(f"Warning: {plugin.id} for {date} was signed by {signers(stored)}; "
                   f"sign it again: quor timesheet sign {date} -a {plugin.id} -i NAME",
                   err=True)
    return True


def compile_day(app: App, date: datetime.date, plugins: list[Any], single: bool,
                allow_running: bool, allow_empty: bool, force: bool) -> int:
    """The day's timesheets for each audience; the number refused."""
    ws = app.ws
    if not ws.logs.log_exists(date):
        if single:
            raise UserError(f"No log for {date}", NOT_FOUND)
        app.out.line(f"{date}: no log")
        return 0
    log = ws.logs.get_log(date)
    if not allow_running:
        try:
            refuse_running(log)
        except UserError as refused:
            if single:
                raise
            say(f"Error: {refused.message}", err=True)
            return 1
    return sum(not compile_one(app, log, plugin, allow_empty, force) for plugin in plugins)


def compile(app: App, when: str | None, start: str | None, end: str | None,
            period: str | None, audiences: tuple[str, ...], allow_running: bool,
            allow_empty: bool, force: bool) -> None:
    dates, single = sheets.days_asked(app.ws, when, start, end, period)
    ledger.refuse_untrusted(app.ws)
    plugins = chosen_audiences(app.ws.timesheets, audiences)
    failures = sum(compile_day(app, date, plugins, single, allow_running, allow_empty, force)
                   for date in dates)
    if failures:
        raise Exit(1)


def day_sheets(app: App, date: datetime.date, audiences: tuple[str, ...],
               single: bool) -> list[Any]:
    """The day's stored timesheets; a day of a period without one is said."""
    if single:
        return stored_sheets(app, date, audiences)
    manager = app.ws.timesheets
    if not audiences:
        found = manager.list_timesheets(date)
        if not found:
            app.out.line(f"{date}: no timesheet")
        return found
    found = []
    for audience in audiences:
        sheet = manager.get_timesheet(audience, date)
        if sheet is None:
            app.out.line(f"{date}: no {audience} timesheet")
        else:
            found.append(sheet)
    return found


def sign(app: App, when: str | None, start: str | None, end: str | None, period: str | None,
         audiences: tuple[str, ...], identities: tuple[str, ...]) -> None:
    manager = app.ws.timesheets
    dates, single = sheets.days_asked(app.ws, when, start, end, period)
    for sheet in (s for date in dates for s in day_sheets(app, date, audiences, single)):
        signed = manager.sign_timesheet(sheet, list(identities))
        manager.write_timesheet(signed)
        app.change(f"timesheet sign {signed.meta.audience_id} {signed.date} as "
                   f"{', '.join(identities)}")
        app.out.line(f"Signed {signed.meta.audience_id} for {signed.date} as "
                     f"{', '.join(identities)}", style="green")


def submit(app: App, when: str | None, start: str | None, end: str | None, period: str | None,
           audiences: tuple[str, ...], force: bool) -> None:
    dates, single = sheets.days_asked(app.ws, when, start, end, period)
    ledger.refuse_untrusted(app.ws)
    failures = 0
    for sheet in (s for date in dates for s in day_sheets(app, date, audiences, single)):
        failures += not submit_one(app, sheet, force)
    if failures:
        raise Exit(1)


def submit_one(app: App, sheet: Any, force: bool, summary: str | None = None) -> bool:
    """Sends one stored timesheet unless refused; False when it did not go.
    `summary` ends the line that says it went."""
    why = None if force else refusal(app, sheet)
    if why:
        say(f"Error: {sheet.meta.audience_id}: not submitted: {why}", err=True)
        return False
    change = f"timesheet submit {sheet.meta.audience_id} {sheet.date}"
    try:
        with secrets_hidden():
            app.ws.timesheets.submit(sheet)
    except RuntimeError as exc:
        app.change(f"{change} (failed)")  # the failure is recorded in the metadata
        say(f"Error: {sheet.meta.audience_id}: {one_line(exc)}", err=True)
        return False
    record_sent(app, sheet)
    app.change(change)
    said = f": {summary}" if summary else ""
    app.out.line(f"Submitted {sheet.meta.audience_id} for {sheet.date}{said}", style="green")
    return True


@contextlib.contextmanager
def secrets_hidden() -> Iterator[None]:
    """While the core submits: what a plugin raises (a server's answer, which
    may echo the token or the password it was sent) has every secret
    replaced by *** before the core stores it in the timesheet's metadata,
    which is committed and synced."""
    from quor_core.quor_core import _front

    def run(method: Any, timesheet: Any) -> Any:
        config = getattr(getattr(method, "__self__", None), "config", None)
        remember_secret_names([config] if isinstance(config, dict) else [])
        try:
            return method(timesheet)
        except Exception as exc:
            shown = redact(str(exc))
            if shown == str(exc):
                raise
            try:
                hidden = type(exc)(shown)  # the same kind of failure, as the core names it
            except Exception:
                hidden = RuntimeError(shown)
            raise hidden from None

    _front.set_submission_runner(run)
    try:
        yield
    finally:
        _front.set_submission_runner(None)


def list_(app: App, when: str | None) -> None:
    show_sheets(app, app.ws.timesheets.list_timesheets(optional_day(app, when)), "No timesheets.")


def stale(app: App, when: str | None) -> None:
    found = [s for s in app.ws.timesheets.find_stale_timesheets(optional_day(app, when))
             if sheets.is_stale(app.ws, s)]
    show_sheets(app, found, "No stale timesheets.")


def failed(app: App, when: str | None) -> None:
    sheets = app.ws.timesheets.find_failed_submissions(optional_day(app, when))
    show_sheets(app, sheets, "No failed submissions.")

