"""How a command ends: the exit status of each kind of failure.

A failure's kind is the name of the core's ErrorCode ("not_found",
"conflict", ...): the module puts it on its exceptions as `code`, and the
command's own refusals (cmd.UserError) carry one. The front library holds
the one table from kind to exit status, which the native `quor` reads too:
0 done, 1 refused or invalid input, 2 usage, 3 not found, 4 conflict, 5 a
failed read or write.
An exception with no kind is a fault of the command and keeps its
traceback; QUOR_DEBUG (any non-empty value) prints the traceback of every
failure, before its line.

Nothing here imports click: the fast path and click end a command alike
(running.py).
"""
from __future__ import annotations

import os
import sys

from .cmd import IO, NOT_FOUND, UserError

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any


def kind(error: BaseException) -> str | None:
    """The kind of a failure, or None for a fault of the command. The
    operating system's refusals (a file asked for is missing, a disk is
    full) are failures too, not faults."""
    code = getattr(error, "code", None)
    if isinstance(code, str) and isinstance(error, Exception):
        return code
    if isinstance(error, FileNotFoundError):
        return NOT_FOUND
    if isinstance(error, OSError):
        return IO
    return None


def status(code: str | None) -> int:
    """The exit status of a failure of kind `code`."""
    from quor_core.quor_core import _front

    return int(_front.exit_status(code))


def failure(error: BaseException) -> tuple[str, int] | None:
    """The line (without "Error: ") and exit status that end the command for
    `error`; None when it is a fault of the command, left to show its
    traceback."""
    ended = _ending(error)
    if ended is not None and os.environ.get("QUOR_DEBUG"):
        import traceback

        traceback.print_exception(error, file=sys.stderr)
    return ended


def _ending(error: BaseException) -> tuple[str, int] | None:
    import quor_core

    from .runtime import one_line

    if isinstance(error, UserError):
        return error.message, status(error.code)
    if isinstance(error, quor_core.InternalError):
        return f"internal error: {one_line(error)}", 1
    code = kind(error)
    return None if code is None else (one_line(error), status(code))


def table() -> list[tuple[int, str]]:
    """[(status, meaning)], as help lists them."""
    from quor_core.quor_core import _front

    rows: list[Any] = _front.exit_statuses()
    return [(int(number), str(meaning)) for number, meaning in rows]


def help_text() -> str:
    """The table as the root command's help ends with it (click keeps a
    paragraph that starts with \\b as written)."""
    return "\b\nExit status:\n" + "\n".join(f"  {n}  {meaning}" for n, meaning in table())
