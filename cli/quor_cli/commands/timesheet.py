"""`quor timesheet`: compile, sign, submit and inspect timesheets."""
from __future__ import annotations

import datetime
from typing import Any

import click

from .. import ledger, sheets
from ..app import App, one_line, pass_app
from ..output import Column
from .outgoing import last_sent, record_sent, refusal

when_argument = click.argument("when", required=False, metavar="[WHEN]")
audience_option = click.option("-a", "--audience", "audiences", multiple=True, metavar="ID",
                               help="Only this audience (repeatable; default: all).")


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
                raise click.ClickException(f"No timesheet for audience '{audience}' on {date}")
            sheets.append(sheet)
        return sheets
    sheets = manager.list_timesheets(date)
    if not sheets:
        raise click.ClickException(f"No timesheets on {date}. Compile one with: quor timesheet compile")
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
                     meta.submission_error or ""])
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
            raise click.ClickException("No audiences: add a remote whose plugin is an audience")
        return plugins
    plugins = []
    for name in names:
        plugin = manager.get_audience(name)
        if plugin is None:
            raise click.ClickException(f"No remote '{name}' in the ledger")
        if not is_audience(plugin):
            raise click.ClickException(f"The remote '{name}' is not an audience")
        plugins.append(plugin)
    return plugins


@click.group()
def timesheet() -> None:
    """Compile a day's log into timesheets, sign them and submit them.

    \b
    Example:
      quor timesheet compile yesterday
      quor timesheet sign yesterday --identity alice
      quor timesheet submit yesterday
      quor timesheet send "last week" -a acme -i alice
    """


def refuse_running(log: Any) -> None:
    running = [s for s in log.timeline if s.end is None]
    if running:
        first = running[0]
        title = f"'{first.title}' " if first.title else ""
        raise click.ClickException(
            f"The log of {log.date} has a running session ({title}since "
            f"{first.start.strftime('%H:%M')}): stop it first, or pass --allow-running")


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
    problems = sheets.unresolved(sheet)
    if problems and not force:
        click.echo(f"Error: {plugin.id}: {date} not compiled: {'; '.join(problems)}: "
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
        click.echo(f"Warning: {plugin.id} for {date} was signed by {signers(stored)}; "
                   f"sign it again: quor timesheet sign {date} -a {plugin.id} -i NAME",
                   err=True)
    return True


def compile_day(app: App, date: datetime.date, plugins: list[Any], single: bool,
                allow_running: bool, allow_empty: bool, force: bool) -> int:
    """The day's timesheets for each audience; the number refused."""
    ws = app.ws
    if not ws.logs.log_exists(date):
        if single:
            raise click.ClickException(f"No log for {date}")
        app.out.line(f"{date}: no log")
        return 0
    log = ws.logs.get_log(date)
    if not allow_running:
        try:
            refuse_running(log)
        except click.ClickException as refused:
            if single:
                raise
            click.echo(f"Error: {refused.message}", err=True)
            return 1
    return sum(not compile_one(app, log, plugin, allow_empty, force) for plugin in plugins)


def period_options(command: Any) -> Any:
    """[WHEN] or --period/--from/--to, and -a, on a timesheet command."""
    return when_argument(ledger.range_options(default="today")(audience_option(command)))


@timesheet.command()
@period_options
@click.option("--allow-running", is_flag=True,
              help="Compile a day whose log has a running session (it has no end yet).")
@click.option("--allow-empty", is_flag=True,
              help="Compile a timesheet for a day without a session for the audience.")
@click.option("--force", is_flag=True,
              help="Recompile a signed timesheet whose sessions have not changed, and "
                   "compile sessions that overlap or hold a merge's note.")
@pass_app
def compile(app: App, when: str | None, start: str | None, end: str | None,
            period: str | None, audiences: tuple[str, ...], allow_running: bool,
            allow_empty: bool, force: bool) -> None:
    """Compile a day's log, or each day's of a period, for each audience.

    A day without a session for an audience is skipped and said, unless
    --allow-empty. A day whose sessions for the audience overlap or hold
    a note a merge left ("[other title: ...]") is refused, unless --force.
    A signed timesheet whose sessions have not changed since it was
    compiled is kept as it is; one whose sessions changed is replaced by an
    unsigned one.

    \b
    Example:
      quor timesheet compile yesterday --audience acme
      quor timesheet compile --period "last week" -a acme
    """
    dates, single = sheets.days_asked(app.ws, when, start, end, period)
    ledger.refuse_untrusted(app.ws)
    plugins = chosen_audiences(app.ws.timesheets, audiences)
    failures = sum(compile_day(app, date, plugins, single, allow_running, allow_empty, force)
                   for date in dates)
    if failures:
        raise click.exceptions.Exit(1)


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


@timesheet.command()
@period_options
@click.option("-i", "--identity", "identities", multiple=True, required=True, metavar="NAME",
              help="The identity to sign with (repeatable).")
@pass_app
def sign(app: App, when: str | None, start: str | None, end: str | None, period: str | None,
         audiences: tuple[str, ...], identities: tuple[str, ...]) -> None:
    """Sign a day's stored timesheets, or a period's, with one or more identities.

    \b
    Example:
      quor timesheet sign yesterday --identity alice
      quor timesheet sign --period "last week" -a acme -i alice
    """
    manager = app.ws.timesheets
    dates, single = sheets.days_asked(app.ws, when, start, end, period)
    for sheet in (s for date in dates for s in day_sheets(app, date, audiences, single)):
        signed = manager.sign_timesheet(sheet, list(identities))
        manager.write_timesheet(signed)
        app.change(f"timesheet sign {signed.meta.audience_id} {signed.date} as "
                   f"{', '.join(identities)}")
        app.out.line(f"Signed {signed.meta.audience_id} for {signed.date} as "
                     f"{', '.join(identities)}", style="green")


@timesheet.command()
@period_options
@click.option("--force", is_flag=True,
              help="Send a timesheet that is stale or empty, without the signatures its remote "
                   "or the last one sent had, or with a signature that does not hold.")
@pass_app
def submit(app: App, when: str | None, start: str | None, end: str | None, period: str | None,
           audiences: tuple[str, ...], force: bool) -> None:
    """Submit a day's stored timesheets, or a period's, through their audiences.

    The outcome is recorded with each timesheet; see `quor timesheet failed`.
    A timesheet whose sessions changed since it was compiled is refused, and
    so is one without sessions. A timesheet without signatures is refused
    when its remote file asks for them (require_signatures = ["alice"]) or
    when the one it would replace was signed, and so is one whose signature
    by an identity of this ledger no longer holds, unless --force.

    \b
    Example:
      quor timesheet submit yesterday --audience acme
    """
    dates, single = sheets.days_asked(app.ws, when, start, end, period)
    ledger.refuse_untrusted(app.ws)
    failures = 0
    for sheet in (s for date in dates for s in day_sheets(app, date, audiences, single)):
        failures += not submit_one(app, sheet, force)
    if failures:
        raise click.exceptions.Exit(1)


def submit_one(app: App, sheet: Any, force: bool) -> bool:
    """Sends one stored timesheet unless refused; False when it did not go."""
    why = None if force else refusal(app, sheet)
    if why:
        click.echo(f"Error: {sheet.meta.audience_id}: not submitted: {why}", err=True)
        return False
    change = f"timesheet submit {sheet.meta.audience_id} {sheet.date}"
    try:
        app.ws.timesheets.submit(sheet)
    except RuntimeError as exc:
        app.change(f"{change} (failed)")  # the failure is recorded in the metadata
        click.echo(f"Error: {sheet.meta.audience_id}: {one_line(exc)}", err=True)
        return False
    record_sent(app, sheet)
    app.change(change)
    app.out.line(f"Submitted {sheet.meta.audience_id} for {sheet.date}", style="green")
    return True


@timesheet.command(name="list")
@when_argument
@pass_app
def list_(app: App, when: str | None) -> None:
    """List stored timesheets, of one day or all.

    \b
    Example:
      quor timesheet list
    """
    show_sheets(app, app.ws.timesheets.list_timesheets(optional_day(app, when)), "No timesheets.")


@timesheet.command()
@when_argument
@pass_app
def stale(app: App, when: str | None) -> None:
    """List timesheets whose sessions changed after they were compiled.

    Only the audience's own sessions count: a change to another client's
    session of the same day leaves the timesheet current.

    \b
    Example:
      quor timesheet stale && quor timesheet compile yesterday
    """
    found = [s for s in app.ws.timesheets.find_stale_timesheets(optional_day(app, when))
             if sheets.is_stale(app.ws, s)]
    show_sheets(app, found, "No stale timesheets.")


@timesheet.command()
@when_argument
@pass_app
def failed(app: App, when: str | None) -> None:
    """List timesheets whose submission failed.

    \b
    Example:
      quor timesheet failed
    """
    sheets = app.ws.timesheets.find_failed_submissions(optional_day(app, when))
    show_sheets(app, sheets, "No failed submissions.")



from . import timesheet_send  # noqa: E402,F401 (adds `send` to the group)
