"""The root `quor` group: global options, the ledger, and error handling.

A mistake of the user (a bad date, an unknown identity, a ledger that does not
exist) arrives from quor_core as an exception carrying one message, with its
causes as notes. It is shown as one line on standard error, "Error: ", the
message and its innermost cause, with exit status 1.
Usage errors (a missing argument, an unknown option) exit with 2, as click
does. Anything else is a fault of the command and keeps its traceback.
"""
from __future__ import annotations

import importlib
import os
import shlex
import sys
from typing import Any

import click

from .output import Output

EPILOG_HINT = "Run 'quor COMMAND --help' for a command's options and an example."


class App:
    """What every command gets through the click context: output and the ledger."""

    def __init__(self, ledger: str | None) -> None:
        self.ledger = ledger
        self.out = Output()
        self._workspace: Any = None
        self.changes: list[str] = []
        self.recorder: Any = None

    def change(self, message: str) -> None:
        """Says in words what the command changed: its entry in the ledger's history.

        One short line, e.g. "start 2025-03-04 09:30 Write report"; a second
        call adds "; " and its message. Free when the ledger has no history.
        """
        self.changes.append(message)

    @property
    def ws(self) -> Any:
        """The ledger's workspace, opened on first use."""
        if self._workspace is None:
            import quor_core

            self._workspace = quor_core.Workspace()
        return self._workspace


pass_app = click.make_pass_decorator(App)


def flat(text: str) -> str:
    return " ".join(text.split("\n")).strip()


def one_line(error: BaseException) -> str:
    """The message and, from the notes the core attaches (outermost cause
    first), the innermost cause: "Failed to write log for …: No space left
    on device"."""
    text = flat(str(error)) or type(error).__name__
    notes = getattr(error, "__notes__", None)
    cause = flat(str(notes[-1])) if isinstance(notes, list) and notes else ""
    return f"{text}: {cause}" if cause and cause not in text else text


def _user_errors() -> tuple[type[BaseException], ...]:
    import quor_core

    return (ValueError, RuntimeError, OSError, quor_core.UninitializedLedgerError)


# Each command's module is imported only when that command runs (or for help),
# which keeps the start of a short command such as `quor status` fast.
COMMANDS = {
    "check": "check", "init": "init", "start": "tracking", "stop": "tracking", "status": "tracking",
    "day": "day", "report": "report", "export": "export", "edit": "edit", "rename": "rename",
    "plans": "plans", "timesheet": "timesheet", "identity": "identity", "watch": "watch",
    "verify": "verify",
    "week": "views", "month": "views", "gaps": "views",
    "history": "history", "undo": "history", "sync": "history", "merge-driver": "history",
}

# Commands that keep the ledger's history themselves (merge-driver runs inside git).
OWN_HISTORY = {"init", "history", "undo", "sync", "merge-driver"}


def _begin_history(ctx: click.Context, app: App) -> None:
    """With history on, commits changes made outside quor before the command runs.

    Without it this is one stat of the ledger's .git and nothing else."""
    name = ctx.invoked_subcommand
    if name is None or name in OWN_HISTORY or ctx.resilient_parsing:
        return
    base = os.environ.get("QUOR_DIR") or os.path.join(os.path.expanduser("~"), ".quor")
    if not os.path.exists(os.path.join(base, ".git")):
        return
    from . import history

    app.recorder = history.Recorder(base)
    app.recorder.begin()


def _end_history(ctx: click.Context, app: App) -> None:
    """Commits what the command changed, with its own words or its command line."""
    if app.recorder is None:
        return
    from . import history

    args = ctx.meta.get("quor.args", [])
    name = ctx.invoked_subcommand or ""
    rest = args[args.index(name) + 1:] if name in args else []
    message = "; ".join(app.changes) or " ".join(["quor", name, shlex.join(rest)]).strip()
    try:
        app.recorder.end(message, bool(app.changes))
    except history.HistoryError as exc:
        click.echo(f"Warning: the change was made but not recorded in history: {exc.message}",
                   err=True)


def similar_commands(name: str) -> str:
    """ " Did you mean 'status'?" for `quor stat`, or nothing."""
    import difflib

    found = [c for c in sorted(COMMANDS) if c.startswith(name.lower())]
    found += difflib.get_close_matches(name.lower(), sorted(COMMANDS), n=3, cutoff=0.6)
    found = list(dict.fromkeys(found))[:3]
    return " Did you mean " + " or ".join(f"'{c}'" for c in found) + "?" if found else ""


class QuorGroup(click.Group):
    """The root group: commands loaded on demand, the core's errors as one line."""

    def list_commands(self, ctx: click.Context) -> list[str]:
        return sorted(name for name in COMMANDS if name != "merge-driver")  # git's, not a user's

    def get_command(self, ctx: click.Context, name: str) -> click.Command | None:
        if name not in COMMANDS:
            return None
        module = importlib.import_module(f"{__package__}.commands.{COMMANDS[name]}")
        return getattr(module, name.replace("-", "_"))

    def parse_args(self, ctx: click.Context, args: list[str]) -> list[str]:
        ctx.meta["quor.args"] = list(args)
        return super().parse_args(ctx, args)

    def resolve_command(self, ctx: click.Context, args: list[str]) -> Any:
        if args and args[0] not in COMMANDS and not args[0].startswith("-"):
            ctx.fail(f"No such command '{args[0]}'.{similar_commands(args[0])}")
        return super().resolve_command(ctx, args)

    def invoke(self, ctx: click.Context) -> Any:
        import quor_core

        try:
            try:
                return super().invoke(ctx)
            finally:
                if isinstance(ctx.obj, App):
                    _end_history(ctx, ctx.obj)
        except (click.ClickException, click.exceptions.Exit, click.Abort, BrokenPipeError):
            raise
        except quor_core.InternalError as exc:
            raise click.ClickException(f"internal error: {one_line(exc)}") from None
        except _user_errors() as exc:
            raise click.ClickException(one_line(exc)) from None


@click.group(cls=QuorGroup, epilog=EPILOG_HINT,
             context_settings={"help_option_names": ["-h", "--help"]})
@click.option("-L", "--ledger", metavar="DIR", envvar="QUOR_DIR",
              help="The ledger directory (default: $QUOR_DIR, else ~/.quor).")
@click.option("--version", is_flag=True, expose_value=False, is_eager=True,
              callback=lambda ctx, _param, value: _print_version(ctx) if value else None,
              help="Show the version and exit.")
@click.pass_context
def cli(ctx: click.Context, ledger: str | None) -> None:
    """Track your working time in a ledger of plain, editable files.

    \b
    Example:
      quor init && quor start "Write report" --role engineer
      quor status
      quor stop && quor report --from "last monday" --by role
    """
    if ledger:
        os.environ["QUOR_DIR"] = ledger
    ctx.obj = App(ledger)
    _begin_history(ctx, ctx.obj)


def _print_version(ctx: click.Context) -> None:
    import quor_core

    click.echo(f"quor {quor_core.version()}")
    ctx.exit()


def main() -> None:
    try:
        cli.main(prog_name="quor")
    except BrokenPipeError:
        # The reader went away (`quor report | head`): stop quietly.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        sys.exit(1)
