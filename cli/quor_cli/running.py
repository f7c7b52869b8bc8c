"""The one way a command's body runs, whichever front read its line (the
fast path or click): the ledger's files kept private, the history entry
begun and ended around it, the command's cleanup, and its errors turned
into one line on standard error and the exit status of their kind
(exits.py); an exception of no kind, a fault of the command, keeps its
traceback.

A usage error is not shown here: the front that read the line shows it with
the command's usage (`cmd.UsageError` passes through).
"""
from __future__ import annotations

import sys

from . import cmd, runtime, table

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Callable


def error(message: str, status: int) -> int:
    from .output import echo

    echo(f"Error: {message}", sys.stderr)
    return status


def _begin(app: runtime.App, name: str, args: list[str]) -> None:
    if table.own_history(name) or table.reads_only(name, args):
        return
    from .history import record

    record.begin(name, args, app)


def _end(app: runtime.App, name: str, args: list[str]) -> None:
    if app.recorder is not None:
        from .history import record

        record.end(name, args, app)


def run(app: runtime.App, name: str, args: list[str], body: Callable[[], object]) -> int:
    """Runs `body` as the command `name` whose own arguments are `args`;
    its exit status."""
    try:
        with runtime.private_files():
            try:
                _begin(app, name, args)
                body()
            finally:
                runtime.finish(app)
                _end(app, name, args)
            for step in app.after_recorded:
                step()
    except cmd.Exit as exc:
        return exc.code
    except (EOFError, KeyboardInterrupt):
        from .output import echo

        echo("", sys.stderr)
        echo("Aborted!", sys.stderr)
        return 1
    except (cmd.UsageError, BrokenPipeError):
        raise
    except BaseException as exc:
        from . import exits

        ended = exits.failure(exc)
        if ended is None:
            raise
        return error(*ended)
    return 0
