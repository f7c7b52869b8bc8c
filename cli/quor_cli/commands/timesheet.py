"""`quor timesheet`: compile, sign, submit and inspect timesheets."""
from __future__ import annotations

import datetime
from typing import Any

import click

from .. import ledger
from ..app import App, one_line, pass_app
from ..output import Column

when_argument = click.argument("when", required=False, metavar="[WHEN]")
audience_option = click.option("-a", "--audience", "audiences", multiple=True, metavar="ID",
                               help="Only this audience (repeatable; default: all).")


def day_of(app: App, when: str | None) -> datetime.date:
    return ledger.parse_date(app.ws, when, "WHEN")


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
    """


@timesheet.command()
@when_argument
@audience_option
@pass_app
def compile(app: App, when: str | None, audiences: tuple[str, ...]) -> None:
    """Compile a day's log for each audience and store the timesheets.

    \b
    Example:
      quor timesheet compile yesterday --audience acme
    """
    ws = app.ws
    date = day_of(app, when)
    manager = ws.timesheets
    plugins = chosen_audiences(manager, audiences)
    log = ws.logs.get_log(date)
    for plugin in plugins:
        sheet = manager.compile(log, plugin)
        manager.write_timesheet(sheet)
        count = len(sheet.timeline)
        app.out.line(f"Compiled {sheet.meta.audience_id} for {date}: "
                     f"{count} session{'' if count == 1 else 's'}", style="green")


@timesheet.command()
@when_argument
@audience_option
@click.option("-i", "--identity", "identities", multiple=True, required=True, metavar="NAME",
              help="The identity to sign with (repeatable).")
@pass_app
def sign(app: App, when: str | None, audiences: tuple[str, ...], identities: tuple[str, ...]) -> None:
    """Sign a day's stored timesheets with one or more identities.

    \b
    Example:
      quor timesheet sign yesterday --identity alice
    """
    manager = app.ws.timesheets
    for sheet in stored_sheets(app, day_of(app, when), audiences):
        signed = manager.sign_timesheet(sheet, list(identities))
        manager.write_timesheet(signed)
        app.out.line(f"Signed {signed.meta.audience_id} for {signed.date} as "
                     f"{', '.join(identities)}", style="green")


@timesheet.command()
@when_argument
@audience_option
@pass_app
def submit(app: App, when: str | None, audiences: tuple[str, ...]) -> None:
    """Submit a day's stored timesheets through their audiences.

    The outcome is recorded with each timesheet; see `quor timesheet failed`.

    \b
    Example:
      quor timesheet submit yesterday --audience acme
    """
    manager = app.ws.timesheets
    failures = 0
    for sheet in stored_sheets(app, day_of(app, when), audiences):
        try:
            manager.submit(sheet)
        except RuntimeError as exc:
            failures += 1
            click.echo(f"Error: {sheet.meta.audience_id}: {one_line(exc)}", err=True)
            continue
        app.out.line(f"Submitted {sheet.meta.audience_id} for {sheet.date}", style="green")
    if failures:
        raise click.exceptions.Exit(1)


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
    """List timesheets whose log changed after they were compiled.

    \b
    Example:
      quor timesheet stale && quor timesheet compile yesterday
    """
    sheets = app.ws.timesheets.find_stale_timesheets(optional_day(app, when))
    show_sheets(app, sheets, "No stale timesheets.")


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

