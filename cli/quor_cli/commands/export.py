"""`quor export`: every session of a range as CSV, JSON, iCalendar, or for Timewarrior
or Watson."""
from __future__ import annotations

import os
import tempfile

from .. import front, ical, ledger, runtime
from ..cmd import UsageError, UserError
from ..runtime import App


def write_atomically(path: str, text: str) -> None:
    """Writes a sibling temporary file and renames it over `path`, so that an
    interrupted export never leaves a half-written file behind."""
    directory = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(prefix=".quor-export-", dir=directory)
    try:
        umask = runtime.user_umask
        if umask is None:
            umask = os.umask(0)
            os.umask(umask)
        os.chmod(tmp, 0o666 & ~umask)  # as a plain new file, not mkstemp's owner-only mode
        with os.fdopen(fd, "w", encoding="utf-8", newline="") as handle:
            handle.write(text)
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise


def export(app: App, start: str | None, end: str | None, period: str | None, fmt: str,
           output: str | None) -> None:
    if not start and not period:
        raise UsageError("Missing option '--from' (or --period).")
    ws = app.ws
    first, last = ledger.date_range(ws, start, end, period)
    if fmt in ("csv", "json"):  # written by the front library, as the native `quor` writes them
        text, count, incomplete = front.core().export(ws, first, last, fmt)
    else:
        logs = ledger.logs_between(ws, first, last)
        sessions = [s for log in logs for s in sorted(log.timeline, key=lambda s: s.start)]
        count, incomplete = len(sessions), None
        if fmt in ("timewarrior", "watson"):
            from .. import peer_export

            write = (peer_export.timewarrior_text if fmt == "timewarrior"
                     else peer_export.watson_text)
            text = write(sessions)
        else:
            text = ical.calendar(sessions, ws.now())
    if output:
        write_atomically(output, text)
        app.out.line(f"Exported {count} sessions to {output}")
    else:
        app.out.raw(text)
    if incomplete:
        raise UserError(incomplete)
    ledger.require_complete()

