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
import sys
from typing import Any

import click

from . import runtime
from .cmd import Command, convert_errors
from .runtime import COMMANDS, OWN_HISTORY, App, flat, one_line  # noqa: F401 (shared)

EPILOG_HINT = "Run 'quor COMMAND --help' for a command's options and an example."


pass_app = click.make_pass_decorator(App)


def _command_args(ctx: click.Context) -> list[str]:
    """The arguments after the command's name on the command line."""
    args, name = ctx.meta.get("quor.args", []), ctx.invoked_subcommand
    return args[args.index(name) + 1:] if name in args else []


def _begin_history(ctx: click.Context, app: App) -> None:
    if not ctx.resilient_parsing:
        from .history import record

        record.begin(ctx.invoked_subcommand, _command_args(ctx), app)


def _end_history(ctx: click.Context, app: App) -> None:
    if app.recorder is not None:
        from .history import record

        record.end(ctx.invoked_subcommand or "", _command_args(ctx), app)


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
        return sorted(COMMANDS)

    def get_command(self, ctx: click.Context, name: str) -> click.Command | None:
        if name not in COMMANDS:
            return None
        module = importlib.import_module(f"{__package__}.commands.{COMMANDS[name]}")
        command = name.replace("-", "_")
        command = getattr(module, command, None) or getattr(module, f"{command}_")  # continue_
        if isinstance(command, Command):
            return command.to_click()
        convert_errors(command)
        return command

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
            with runtime.private_files():
                try:
                    return super().invoke(ctx)
                finally:
                    if isinstance(ctx.obj, App):
                        runtime.finish(ctx.obj)
                        _end_history(ctx, ctx.obj)
        except (click.ClickException, click.exceptions.Exit, click.Abort, BrokenPipeError):
            raise
        except quor_core.InternalError as exc:
            raise click.ClickException(f"internal error: {one_line(exc)}") from None
        except runtime.user_errors() as exc:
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
