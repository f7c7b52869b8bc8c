"""`quor export`: every session of a range as CSV, JSON, iCalendar, or for Timewarrior
or Watson, written by the front library (the native `quor` writes the same),
to standard output or atomically to a file."""
from __future__ import annotations

import os

from .. import front, ledger, runtime
from ..cmd import UsageError
from ..runtime import App


def user_umask() -> int:
    """The user's umask, for the permissions of a new export file: a command
    runs with an owner-only one of its own (runtime.private_files)."""
    if runtime.user_umask is not None:
        return runtime.user_umask
    umask = os.umask(0)
    os.umask(umask)
    return umask


def export(app: App, start: str | None, end: str | None, period: str | None, fmt: str,
           output: str | None) -> None:
    if not start and not period:
        raise UsageError("Missing option '--from' (or --period).")
    first, last = ledger.date_range(app.ws, start, end, period)
    front.done(app, front.core().export(app.ws, first, last, fmt, output, user_umask()))
