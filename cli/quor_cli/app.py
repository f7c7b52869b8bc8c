"""The root `quor` group: its options and help from the command table, the
commands loaded on demand, usage errors and a misspelt command's hint.

A command's body runs through the one runner (`running.py`), which shows a
mistake of the user (a bad date, an unknown identity, a ledger that does not
exist) as one line on standard error with the exit status of its kind
(exits.py, listed at the end of the help). Usage errors (a missing argument,
an unknown option) exit with 2, as click does. Anything else is a fault of
the command and keeps its traceback.
"""
from __future__ import annotations

import os
import sys
from typing import Any

import click

from . import click_commands, exits, table
from .runtime import App


def similar_commands(name: str) -> str:
    """ " Did you mean 'status'?" for `quor stat`, or nothing."""
    import difflib

    known = table.names()
    found = [c for c in known if c.startswith(name.lower())]
    found += difflib.get_close_matches(name.lower(), known, n=3, cutoff=0.6)
    found = list(dict.fromkeys(found))[:3]
    return " Did you mean " + " or ".join(f"'{c}'" for c in found) + "?" if found else ""


class QuorGroup(click_commands.TableGroup):
    """The root group: the table's commands, a hint for a misspelt one."""

    def parse_args(self, ctx: click.Context, args: list[str]) -> list[str]:
        ctx.meta["quor.args"] = list(args)
        return super().parse_args(ctx, args)

    def resolve_command(self, ctx: click.Context, args: list[str]) -> Any:
        if args and args[0] not in table.names() and not args[0].startswith("-"):
            ctx.fail(f"No such command '{args[0]}'.{similar_commands(args[0])}")
        return super().resolve_command(ctx, args)


def _print_version(ctx: click.Context, _param: click.Parameter, value: bool) -> None:
    if not value:
        return
    from quor_core.quor_core import _front

    click.echo(_front.version_line())
    ctx.exit()


def _root(ledger: str | None) -> None:
    if ledger:
        os.environ["QUOR_DIR"] = ledger
    ctx = click.get_current_context()
    ctx.obj = App(ledger)
    if ctx.invoked_subcommand is None:  # `quor` alone shows the status
        from . import running
        from .commands import tracking

        code = running.run(ctx.obj, "status", [], lambda: tracking.status(ctx.obj))
        ctx.exit(code)


def _build() -> click.Group:
    spec = table.entry("")
    assert spec is not None
    # (the exit status table is the front library's, as the native quor reads it)
    return QuorGroup("", help=spec["help"], epilog=f"{spec['epilog']}\n\n{exits.help_text()}",
                     context_settings=click_commands.CONTEXT, callback=_root,
                     invoke_without_command=spec["invoke_without_command"],
                     params=[click_commands.option(o, _print_version) for o in spec["options"]])


cli = _build()


def main() -> None:
    try:
        cli.main(prog_name="quor")
    except BrokenPipeError:
        # The reader went away (`quor report | head`): stop quietly.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        sys.exit(1)
