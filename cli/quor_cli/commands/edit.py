"""`quor edit`: a day's log file in $EDITOR, checked before it is saved."""
from __future__ import annotations

import datetime
import os
import tempfile
from typing import Any

import click

from .. import ledger, logcheck
from ..app import App, pass_app


def keep_copy(text: str, date: datetime.date) -> str:
    """Saves a refused edit outside the ledger, so that no typing is lost."""
    fd, path = tempfile.mkstemp(prefix=f"quor-edit-{date.isoformat()}-", suffix=".toml")
    with os.fdopen(fd, "w", encoding="utf-8") as handle:
        handle.write(text)
    return path


def current_text(ws: Any, date: datetime.date) -> str:
    """The stored text, or for a day without a file the text its log would get."""
    logs = ws.logs
    log = logs.get_log(date)  # today's first read may carry yesterday's session over
    if logs.log_exists(date):
        return logs.read_log_raw(date)
    return log.to_log_file(ws.plans.get_trackers(date))


def ask_again(problem: str, edited: str, date: datetime.date) -> bool:
    """Shows why the text was refused; True to edit again, False to keep the old text."""
    click.echo(f"The edited log does not read back: {problem}", err=True)
    try:
        choice = click.prompt("[e]dit again or [r]estore the previous text",
                              type=click.Choice(["e", "r"]), default="e", err=True)
    except click.Abort:
        choice = "r"
    if choice == "e":
        return True
    path = keep_copy(edited, date)
    raise click.ClickException(f"Kept the previous text of {date}; your edit is in {path}")


@click.command()
@click.argument("when", required=False, metavar="[WHEN]")
@pass_app
def edit(app: App, when: str | None) -> None:
    """Edit a day's log file in $EDITOR.

    After the editor closes, the text is read back; if it no longer reads as
    a log, you can edit it again or keep the previous text. The ledger is
    only written once the text reads back.

    \b
    Example:
      EDITOR=nano quor edit yesterday
    """
    ws = app.ws
    date = ledger.parse_date(ws, when, "WHEN")
    zone = ws.timezone().key
    original = current_text(ws, date)
    text = original
    while True:
        edited = click.edit(text, extension=".toml", require_save=False)
        # The editor round trip may add a final newline; that alone is no change.
        if edited is None or edited.rstrip("\n") == original.rstrip("\n"):
            app.out.line("No changes.")
            return
        problem = logcheck.problem(edited, date, zone)
        if problem is None:
            break
        ask_again(problem, edited, date)
        text = edited
    ws.logs.write_log_raw(date, edited)
    app.out.line(f"Saved the log of {date}.", style="green")

