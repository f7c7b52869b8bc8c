"""Checking a hand-edited day log before it reaches the ledger.

The text is read by the core's own log reader, through a workspace over a
one-file ledger held in memory, so nothing in the real ledger is touched until
the text is known to read back. When it does not, the TOML reader and the
session reader are asked for a more precise reason (line, session number).
"""
from __future__ import annotations

import datetime
import fnmatch
import tomllib
from typing import Any

BASE = "/quor-edit-check"


class OneFileLedger:
    """A ledger in memory: a config and one day's log text."""

    def __init__(self, timezone: str, date: datetime.date, text: str) -> None:
        self.files = {
            f"{BASE}/config.toml": f'timezone = "{timezone}"\nrole = []\n',
            f"{BASE}/logs/{date.isoformat()}.toml": text,
        }

    def base_dir(self) -> str:
        return BASE

    def read_string(self, path: str) -> str:
        return self.files[path]

    def read_bytes(self, path: str) -> bytes:
        return self.files[path].encode()

    def write_string(self, path: str, text: str) -> None:
        self.files[path] = text

    def write_bytes(self, path: str, data: bytes) -> None:
        self.files[path] = bytes(data).decode()

    def delete(self, path: str) -> None:
        self.files.pop(path, None)

    def exists(self, path: str) -> bool:
        return path in self.files

    def create_dir_all(self, path: str) -> None:
        pass

    def list_files(self, directory: str, pattern: str) -> list[str]:
        return sorted(p for p in self.files
                      if p.rsplit("/", 1)[0] == directory
                      and fnmatch.fnmatch(p.rsplit("/", 1)[1], pattern))


def session_problem(document: dict[str, Any], date: datetime.date, timezone: str) -> str | None:
    """The first [[session]] table the session reader refuses, with its reason."""
    from quor_core import models

    zone = document.get("timezone")
    timezone = zone if isinstance(zone, str) else timezone
    tables = document.get("session", [])
    for number, table in enumerate(tables if isinstance(tables, list) else [], start=1):
        try:
            values = {k: v for k, v in table.items() if isinstance(v, (str, list, int))}
            models.Session.from_dict_with_tz(values, date, timezone)
        except (ValueError, TypeError) as exc:
            return f"session {number}: {exc}"
    return None


def problem(text: str, date: datetime.date, timezone: str) -> str | None:
    """None when `text` reads as the log of `date`; else why it does not."""
    import quor_core

    try:
        document = tomllib.loads(text)
    except tomllib.TOMLDecodeError as exc:
        return f"not valid TOML: {exc}"
    try:
        log = quor_core.Workspace(OneFileLedger(timezone, date, text)).logs.get_log(date)
    except (ValueError, RuntimeError) as exc:
        detail = session_problem(document, date, timezone)
        return f"{exc}: {detail}" if detail else str(exc)
    if log.date != date:
        return f"the file says date {log.date}, but it is the log of {date}"
    return None
