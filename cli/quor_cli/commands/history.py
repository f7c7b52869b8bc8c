"""`quor history`, `quor undo` and `quor sync`: the ledger's history on git."""
from __future__ import annotations

import click

from ..addresses import redact
from .. import runtime
from ..app import App, pass_app
from ..history import setup
from ..history.git import Git
from ..history.layout import summarise


def _history() -> Git:
    base = runtime.ledger_dir()
    if not setup.enabled(base):
        raise click.ClickException(f"The ledger at {base} has no history: run 'quor history "
                                   "enable' (or create it with 'quor init --git')")
    return Git(base)


def _days(paths: list[str]) -> str:
    days = [p[len("logs/"):-len(".toml")] for p in paths
            if p.startswith("logs/") and p.endswith(".toml")]
    others = [p for p in paths if not (p.startswith("logs/") and p.endswith(".toml"))]
    return summarise(days + others, 4)


@click.group(invoke_without_command=True)
@click.option("-n", "count", type=click.IntRange(min=1), default=10, show_default=True,
              help="How many changes to list.")
@click.pass_context
def history(ctx: click.Context, count: int) -> None:
    """List the ledger's recorded changes, newest first: when, what, which days.

    \b
    Example:
      quor history -n 5
    """
    if ctx.invoked_subcommand is not None:
        return
    app: App = ctx.obj
    from ..history.journal import changes as listed

    # Times in the ledger's zone, as every other command shows them.
    changes = listed(_history(), count, app.ws.timezone().key)
    if not changes:
        app.out.line("No changes recorded yet.", style="dim")
    for short, when, subject, paths in changes:
        app.out.line(f"{when}  {subject}" + (f"  ({_days(paths)})" if paths else ""))


@history.command()
@pass_app
def enable(app: App) -> None:
    """Keep the ledger's history with git: every change becomes one entry.

    The ledger's current files become the first entry. Secret keys and plugin
    state are never recorded.

    \b
    Example:
      quor history enable && quor history
    """
    base = runtime.ledger_dir()
    import quor_core

    quor_core.FileSystemStorage.new()  # the ledger must exist
    count = setup.enable(Git(base))
    app.out.line(f"History enabled for {base} ({count} files recorded).", style="green")


@click.command()
@click.option("--dry-run", is_flag=True, help="Show what would change, change nothing.")
@click.option("--force", is_flag=True,
              help="Undo a sync although it removes what another machine recorded.")
@pass_app
def undo(app: App, dry_run: bool, force: bool) -> None:
    """Take back the most recent change, as a new change.

    A second undo takes back the change before it. Edits made outside quor
    are recorded first and never discarded. Undoing a sync would remove what
    another machine recorded, here and everywhere at the next sync: it is
    refused unless forced.

    \b
    Example:
      quor undo --dry-run && quor undo
    """
    from ..history.undo import undo as take_back

    change, paths, diff, removed = take_back(_history(), dry_run, force)
    for what in removed:
        app.out.line(f"{'Would remove' if dry_run else 'Removing'} {what}, recorded on another "
                     "machine", style="yellow")
    if dry_run:
        app.out.line(f"Would undo '{change.what}', restoring {_days(paths) or 'nothing'}:")
        for line in diff.rstrip("\n").splitlines():
            app.out.line(line)
        app.out.line("Dry run: nothing changed.", style="dim")
        return
    app.out.line(f"Undid '{change.what}' ({_days(paths) or 'no files'}).", style="green")


@click.command()
@click.option("--remote", "url", metavar="URL",
              help="The remote repository to sync with (remembered; needed the first time).")
@pass_app
def sync(app: App, url: str | None) -> None:
    """Record pending changes, then fetch, merge and push the ledger's history.

    Days changed on both machines merge session by session; a value edited
    differently on both is kept in the session's note and reported.

    \b
    Example:
      quor sync --remote git@example.org:me/ledger.git
    """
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
