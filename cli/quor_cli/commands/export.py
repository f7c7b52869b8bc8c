"""`quor export`: every session of a range as CSV, JSON, iCalendar, or for Timewarrior
or Watson."""
from __future__ import annotations

import csv
import io
import json
import os
import tempfile
from typing import Any


from .. import ical, ledger, runtime, timefmt
from ..cmd import UsageError
from ..runtime import App

CSV_FIELDS = ["date", "start", "end", "minutes", "title", "role", "subject", "mode", "impact",
              "trackers", "note", "reflection_score", "reflection"]


def csv_text(pairs: list[tuple[Any, Any]]) -> str:
    buffer = io.StringIO()
    writer = csv.writer(buffer, lineterminator="\n")
    writer.writerow(CSV_FIELDS)
    for log, s in pairs:
        writer.writerow([
            log.date.isoformat(), s.start.isoformat(), s.end.isoformat() if s.end else "",
            int(timefmt.session_seconds(s)) // 60 if s.end else "",
            s.title or "", s.role or "", s.subject or "", s.mode or "", s.impact or "",
            ";".join(s.trackers), s.note or "",
            "" if s.reflection_score is None else s.reflection_score, s.reflection or ""])
    return buffer.getvalue()


def json_text(pairs: list[tuple[Any, Any]]) -> str:
    sessions = [{"date": log.date.isoformat(), **s.__getstate__()} for log, s in pairs]
    return json.dumps(sessions, indent=2, ensure_ascii=False) + "\n"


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
    logs = ledger.logs_between(ws, first, last)
    pairs = [(log, s) for log in logs for s in sorted(log.timeline, key=lambda s: s.start)]
    if fmt == "csv":
        text = csv_text(pairs)
    elif fmt == "json":
        text = json_text(pairs)
    elif fmt in ("timewarrior", "watson"):
        from .. import peer_export

        write = peer_export.timewarrior_text if fmt == "timewarrior" else peer_export.watson_text
        text = write(s for _, s in pairs)
    else:
        text = ical.calendar((s for _, s in pairs), ws.now())
    if output:
        write_atomically(output, text)
        app.out.line(f"Exported {len(pairs)} sessions to {output}")
    else:
        app.out.raw(text)
    ledger.require_complete()

