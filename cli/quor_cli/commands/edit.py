"""`quor edit`: a day's log file in $EDITOR, checked before it is saved."""
from __future__ import annotations

import datetime
import os
import tempfile
from typing import Any

import click

from .. import ledger, logcheck, vocab
from ..cmd import CONFLICT, UserError
from ..output import say
from ..runtime import App

# Lines the command puts above the text to explain it; they are never saved.
NOTE = "# quor: "


def keep_copy(text: str, date: datetime.date) -> str:
    """Saves a refused edit outside the ledger, so that no typing is lost."""
    fd, path = tempfile.mkstemp(prefix=f"quor-edit-{date.isoformat()}-", suffix=".toml")
    with os.fdopen(fd, "w", encoding="utf-8") as handle:
        handle.write(text)
    return path


def stored_text(ws: Any, date: datetime.date) -> str | None:
    logs = ws.logs
    return logs.read_log_raw(date) if logs.log_exists(date) else None


def opening_text(ws: Any, date: datetime.date) -> tuple[str | None, str]:
    """The stored text (None without a file) and the text to edit, which for a
    day without a file is the text its log would get."""
    from quor_core import models

    logs = ws.logs
    if not logs.log_exists(date):
        try:
            log = logs.get_log(date)  # today's first read may carry yesterday's session over
        except (ValueError, RuntimeError):  # yesterday's file does not read: an empty day
            log = models.Log(date, ws.timezone().key, [])
        if not logs.log_exists(date):
            return None, log.to_log_file(ws.plans.get_trackers(date))
    stored = logs.read_log_raw(date)
    return stored, stored


def save_unchanged(ws: Any, date: datetime.date, stored: str | None, edited: str) -> bool:
    """Saves `edited` if the file still holds what was opened; compared and
    written under the update lock, so that no change made meanwhile is lost."""
    with ws.storage().lock_for_update():
        if stored_text(ws, date) != stored:
            return False
        ws.logs.write_log_raw(date, edited)
    return True


def with_notes(notes: list[str], text: str) -> str:
    return "".join(f"{NOTE}{note}\n" for note in notes) + text


def without_notes(text: str) -> str:
    lines = text.splitlines(keepends=True)
    while lines and lines[0].startswith(NOTE):
        lines.pop(0)
    return "".join(lines)


def vocabulary(ws: Any, date: datetime.date) -> dict[str, set[str]]:
    """The day's values as the review reads them, keyed by the log's own names."""
    return {"trackers" if field == "tracker" else field: set(values)
            for field, values in vocab.start_values(ws, date).items()}


def choose(choices: dict[str, str], default: str) -> str:
    """One letter from the user; no answer (end of input) keeps the stored text."""
    prompt = ", ".join(f"[{key}]{word[1:]}" for key, word in choices.items())
    try:
        return click.prompt(prompt[0].upper() + prompt[1:], type=click.Choice(list(choices)),
                            default=default, err=True)
    except click.Abort:
        return "r"


def restore(edited: str, date: datetime.date) -> None:
    path = keep_copy(edited, date)
    raise UserError(f"Kept the previous text of {date}; your edit is in {path}")


def accept(ws: Any, edited: str, date: datetime.date, before: str | None) -> bool:
    """Whether the edited text may be saved: it reads back, and its mistakes
    are none or only those the user confirms. False to edit again."""
    zone = ws.timezone().key
    problem = logcheck.problem(edited, date, zone)
    if problem is not None:
        say(f"The edited log does not read back: {problem}", err=True)
        findings = []
    else:
        findings = logcheck.review(edited, date, zone, vocabulary(ws, date), before, ws.now())
        if not findings:
            return True
        say("The edited log has mistakes:", err=True)
        for finding in findings:
            say(f"  {finding}", err=True)
    choices = {"e": "edit again", "r": "restore the previous text"}
    if findings and all(f.confirm for f in findings):
        choices = {"s": "save anyway", **choices}
    choice = choose(choices, "e")
    if choice == "r":
        restore(edited, date)
    return choice == "s"


def edit(app: App, when: str | None) -> None:
    ws = app.ws
    date = ledger.parse_date(ws, when, "WHEN")
    stored, base = opening_text(ws, date)
    notes = []
    if stored is not None:
        problem = logcheck.problem(stored, date, ws.timezone().key)
        if problem is not None:
            notes = [f"this file does not read: {problem}"]
            say(f"The log of {date} does not read: {problem}", err=True)
    text = with_notes(notes, base)
    while True:
        edited = click.edit(text, extension=".toml", require_save=False)
        edited = None if edited is None else without_notes(edited)
        # The editor round trip may add a final newline; that alone is no change.
        if edited is None or edited.rstrip("\n") == base.rstrip("\n"):
            app.out.line("No changes.")
            return
        if not accept(ws, edited, date, stored):
            text = with_notes(notes, edited)
            continue
        if save_unchanged(ws, date, stored, edited):
            break
        now = stored_text(ws, date)
        # Another command wrote the day meanwhile: never overwrite its change.
        path = keep_copy(edited, date)
        say(f"The log of {date} changed while you edited it; your edit is in {path}",
                   err=True)
        if choose({"e": "edit the new text", "r": "keep it as it is"}, "e") == "r":
            raise UserError(f"Kept the new text of {date}; your edit is in {path}", CONFLICT)
        stored, base = now, now if now is not None else base
        notes = [f"the file changed while you edited it; your edit is in {path}"]
        text = with_notes(notes, base)
    app.change(f"edit {date}")
    app.out.line(f"Saved the log of {date}.", style="green")

