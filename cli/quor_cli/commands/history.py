"""`quor history`, `quor undo` and `quor sync`: the ledger's history on git."""
from __future__ import annotations

from ..addresses import redact
from ..cmd import NOT_FOUND, UserError
from .. import runtime
from ..runtime import App
from ..history import setup
from ..history.git import Git
from ..history.layout import summarise


def _history() -> Git:
    base = runtime.ledger_dir()
    if not setup.enabled(base):
        raise UserError(f"The ledger at {base} has no history: run 'quor history enable' (or "
                        "create it with 'quor init --git')", NOT_FOUND)
    return Git(base)


def _days(paths: list[str]) -> str:
    days = [p[len("logs/"):-len(".toml")] for p in paths
            if p.startswith("logs/") and p.endswith(".toml")]
    others = [p for p in paths if not (p.startswith("logs/") and p.endswith(".toml"))]
    return summarise(days + others, 4)


def history(app: App, count: int) -> None:
    from quor_core.quor_core import _history as core

    # Times in the ledger's zone, as every other command shows them.
    changes = core.list_commits(_history().base, count, app.ws.timezone().key)
    if not changes:
        app.out.line("No changes recorded yet.", style="dim")
    for when, subject, paths in changes:
        app.out.line(f"{when}  {subject}" + (f"  ({_days(paths)})" if paths else ""))


def enable(app: App) -> None:
    base = runtime.ledger_dir()
    import quor_core

    quor_core.FileSystemStorage.new()  # the ledger must exist
    count = setup.enable(Git(base))
    app.out.line(f"History enabled for {base} ({count} files recorded).", style="green")


def undo(app: App, dry_run: bool, force: bool) -> None:
    from ..history.undo import undo as take_back

    what, paths, diff, removed = take_back(_history(), dry_run, force)
    for work in removed:
        app.out.line(f"{'Would remove' if dry_run else 'Removing'} {work}, recorded on another "
                     "machine", style="yellow")
    if dry_run:
        app.out.line(f"Would undo '{what}', restoring {_days(paths) or 'nothing'}:")
        for line in diff.rstrip("\n").splitlines():
            app.out.line(line)
        app.out.line("Dry run: nothing changed.", style="dim")
        return
    app.out.line(f"Undid '{what}' ({_days(paths) or 'no files'}).", style="green")


def sync(app: App, url: str | None) -> None:
    from ..history.sync import sync as run_sync
    from ..history.trust import waiting_note

    result = run_sync(_history(), url)
    for note in result.notes or []:
        app.out.line(f"Merged with a conflict: {note}", style="yellow")
    for why in result.left_out or []:
        app.out.line(f"Not recorded, kept on this machine only: {why}", style="yellow")
    if not result.received and not result.sent:
        app.out.line(f"Up to date with {redact(result.remote)}.")
        return
    app.out.line(f"Synced with {redact(result.remote)}: received {result.received}, "
                 f"sent {result.sent} change{'s' if result.sent != 1 else ''}.", style="green")
    note = waiting_note(runtime.ledger_dir())
    if note:
        app.out.line(note, style="yellow")
