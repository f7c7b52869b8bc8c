"""Checking a hand-edited day log before it reaches the ledger.

The text is read by the core's own log reader, through a workspace over a
one-file ledger held in memory, so nothing in the real ledger is touched until
the text is known to read back. When it does not, the TOML reader and the
session reader are asked for a more precise reason (line, session number).
A text that reads is then reviewed for what it would mean: keys the reader
ignores, times that run backwards or overlap, values the day's plans lack.
"""
from __future__ import annotations

import dataclasses
import datetime
import difflib
import fnmatch
import functools
import re
from typing import Any

from . import vocab
from .front import core
from .tomlread import loads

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
        except (ValueError, TypeError, OverflowError) as exc:
            return f"session {number}: {exc}"
    return None


def problem(text: str, date: datetime.date, timezone: str) -> str | None:
    """None when `text` reads as the log of `date`; else why it does not."""
    import quor_core

    try:
        document = loads(text)
    except ValueError as exc:
        return str(exc)
    # get_log also refuses a text that names another date.
    try:
        quor_core.Workspace(OneFileLedger(timezone, date, text)).logs.get_log(date)
    except (ValueError, RuntimeError) as exc:
        detail = session_problem(document, date, timezone)
        return f"{exc}: {detail}" if detail else str(exc)
    return None


# --- what a log that reads may still get wrong ------------------------------------------------

TOP_KEYS = {"version", "date", "timezone", "session", "timeline"}


@functools.cache
def session_keys() -> tuple[frozenset[str], frozenset[str]]:
    """(text keys, every key) of a session as the core's readers know them,
    older names included."""
    text, other = core().session_keys()
    return frozenset(text), frozenset(text) | frozenset(other)


@dataclasses.dataclass(frozen=True)
class Finding:
    """One mistake in an edited log; `confirm` ones may be saved if the user insists."""
    line: int | None
    text: str
    confirm: bool = False

    def __str__(self) -> str:
        return f"line {self.line}: {self.text}" if self.line else self.text


class Lines:
    """Where the [[session]] headers and the keys of a TOML text stand (1-based lines).

    A light scan, not a TOML reader: it follows table headers and skips the
    insides of multi-line arrays and strings, which is all a log file holds.
    """

    HEADER = re.compile(r"^\s*(\[\[?)\s*([^\]]+?)\s*\]\]?\s*(#.*)?$")
    KEY = re.compile(r"""^\s*("[^"]*"|'[^']*'|[A-Za-z0-9_.-]+)\s*=(.*)$""")

    def __init__(self, text: str) -> None:
        self.sessions: list[int] = []
        self.headers: dict[str, int] = {}
        self.keys: dict[tuple[int, str], int] = {}  # (session number or 0, key) -> line
        table, depth, in_string = 0, 0, False
        for number, line in enumerate(text.splitlines(), start=1):
            if in_string:
                in_string = line.count('"""') % 2 == 0
                continue
            if depth > 0:
                depth += bracket_depth(line)
                continue
            header = self.HEADER.match(line)
            if header:
                name = header.group(1) + header.group(2) + header.group(1).replace("[", "]")
                table = self._enter(header.group(1), header.group(2), name, number)
                continue
            key = self.KEY.match(line)
            if key:
                self.keys.setdefault((table, key.group(1).strip("\"'")), number)
                depth = max(0, bracket_depth(key.group(2)))
                in_string = key.group(2).count('"""') % 2 == 1

    def _enter(self, brackets: str, name: str, shown: str, number: int) -> int:
        self.headers.setdefault(shown, number)
        if brackets == "[[" and name == "session":
            self.sessions.append(number)
            return len(self.sessions)
        return -1  # keys of other tables are not looked up

    def session(self, n: int) -> int | None:
        return self.sessions[n - 1] if 0 < n <= len(self.sessions) else None

    def key(self, n: int, key: str) -> int | None:
        return self.keys.get((n, key), self.session(n))


def bracket_depth(text: str) -> int:
    """Opened minus closed brackets outside strings and comments."""
    depth, quote = 0, None
    for char in text:
        if quote:
            quote = None if char == quote else quote
        elif char in "\"'":
            quote = char
        elif char == "#":
            break
        else:
            depth += (char == "[") - (char == "]")
    return depth


def close_key(key: str, known: set[str]) -> str:
    found = difflib.get_close_matches(key, sorted(known), n=1, cutoff=0.6)
    return f" (did you mean '{found[0]}'?)" if found else ""


def layout_findings(document: dict[str, Any], lines: Lines) -> list[Finding]:
    """Keys and tables the reader would ignore, and values it would drop."""
    found: list[Finding] = []
    for key, value in document.items():
        if key in TOP_KEYS:
            continue
        if isinstance(value, (dict, list)) and any(isinstance(v, dict) for v in (
                value if isinstance(value, list) else [value])):
            shown = f"[[{key}]]" if isinstance(value, list) else f"[{key}]"
            hint = " (sessions are [[session]])" if key.startswith("sess") else ""
            found.append(Finding(lines.headers.get(shown), f"unknown table {shown}{hint}: "
                                                           "its contents would be ignored"))
        else:
            found.append(Finding(lines.keys.get((0, key)),
                                 f"unknown key '{key}'{close_key(key, TOP_KEYS)}"))
    sessions = document.get("session")
    if isinstance(sessions, dict):
        found.append(Finding(lines.headers.get("[session]"),
                             "[session] must be [[session]]: as it stands, the session is not read"))
    elif isinstance(sessions, list):
        for n, table in enumerate(sessions, start=1):
            if isinstance(table, dict):
                found += session_layout(n, table, lines)
    return found


def session_layout(n: int, table: dict[str, Any], lines: Lines) -> list[Finding]:
    found = []
    text_keys, all_keys = session_keys()
    for key, value in table.items():
        line = lines.key(n, key)
        if key not in all_keys:
            found.append(Finding(line, f"session {n}: unknown key '{key}'"
                                       f"{close_key(key, set(all_keys))}"))
        elif key in text_keys and not isinstance(value, str):
            shown = value.isoformat() if hasattr(value, "isoformat") else repr(value)
            found.append(Finding(line, f"session {n}: {key} = {shown} is not text (quote it)"))
        elif key == "trackers" and not (isinstance(value, str) or (
                isinstance(value, list) and all(isinstance(v, str) for v in value))):
            found.append(Finding(line, f"session {n}: trackers must be text or a list of texts"))
        elif key == "reflection_score" and (isinstance(value, bool) or not isinstance(value, int)
                                            or not -2**31 <= value < 2**31):
            found.append(Finding(line, f"session {n}: reflection_score = {value!r} is not a "
                                       "whole number"))
    return found


def timeline_findings(log: Any, lines: Lines, now: datetime.datetime | None) -> list[Finding]:
    """Ends before starts, running sessions other than the last one, overlaps,
    as the front's timeline rules find them (a running session counts up to
    `now`)."""
    timeline = log.timeline
    back, running, misplaced, pairs = core().timeline_findings(timeline, now)
    found = [backwards(i + 1, timeline[i], log.date, lines) for i in back]
    if len(running) > 1:
        found.append(Finding(lines.session(running[1] + 1), "sessions "
                             + ", ".join(str(i + 1) for i in running) + " have no end: only one "
                             "session can be running"))
    elif misplaced:
        found.append(Finding(lines.session(running[0] + 1), f"session {running[0] + 1} has no "
                             "end, but only the last session of the day can be running"))
    for n, m in sorted(tuple(sorted(pair)) for pair in pairs):
        a, b = timeline[n], timeline[m]
        start = max(a.start, b.start)
        ends = [e for e in (a.end, b.end) if e is not None]  # a running one has no end yet
        until = f" to {min(ends):%H:%M}" if ends else ""
        found.append(Finding(lines.session(m + 1), f"sessions {n + 1} and {m + 1} overlap from "
                             f"{start:%H:%M}{until}", confirm=True))
    return found


def backwards(n: int, session: Any, date: datetime.date, lines: Lines) -> Finding:
    after = date + datetime.timedelta(days=1)
    return Finding(lines.key(n, "end"), f"session {n} ends at {session.end:%H:%M}, before it "
                   f"starts at {session.start:%H:%M}; for time past midnight use "
                   f"quor track \"{date} {session.start:%H:%M}\" \"{after} {session.end:%H:%M}\"")


def vocabulary_findings(log: Any, lines: Lines, known: dict[str, set[str]],
                        accepted: set[tuple[str, str]]) -> list[Finding]:
    """Values the day's plans do not offer, except those the day already held."""
    found = []
    for n, session in enumerate(log.timeline, start=1):
        values = [(f, getattr(session, f)) for f in vocab.FIELDS if getattr(session, f)]
        values += [("trackers", t) for t in session.trackers]
        for field, value in values:
            if known.get(field) and value not in known[field] and (field, value) not in accepted:
                kind = "tracker" if field == "trackers" else field
                found.append(Finding(lines.key(n, field), f"session {n}: the {kind} '{value}' is "
                                     "not in the day's plans", confirm=True))
    return found


def used_values(text: str | None) -> set[tuple[str, str]]:
    """The (field, value) pairs of a log text's sessions, for values already accepted."""
    try:
        sessions = loads(text or "").get("session", [])
    except ValueError:
        return set()
    pairs = set()
    for table in sessions if isinstance(sessions, list) else []:
        for field in (*vocab.FIELDS, "trackers"):
            value = table.get(field) if isinstance(table, dict) else None
            for item in value if isinstance(value, list) else [value]:
                if isinstance(item, str):
                    pairs.add((field, item))
    return pairs


def review(text: str, date: datetime.date, timezone: str, known: dict[str, set[str]],
           before: str | None, now: datetime.datetime | None = None) -> list[Finding]:
    """Every mistake of an edited log that reads back; [] when it may be saved.
    A running session counts up to `now`."""
    import quor_core

    document = loads(text)
    log = quor_core.Workspace(OneFileLedger(timezone, date, text)).logs.get_log(date)
    lines = Lines(text)
    return (layout_findings(document, lines) + timeline_findings(log, lines, now)
            + vocabulary_findings(log, lines, known, used_values(before)))
