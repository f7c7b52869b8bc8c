"""Reading another tracker's history into plain records.

Each source the import command's table lists has a module here, of the same
name, that turns its files into `Record`s (its NAME says the source in
messages, its OPTIONS the import options that apply to it alone): an
interval with the words that will become the session's title, note and plan
values, and where it was read. The module decides what its data means (which
tag is the title); `importing` decides what a record becomes in the ledger
(plan values, midnight splits, the checks of every change).

A file is read whole before anything is written: a line that does not read
is a `BadLine` of its `Batch`, and the command writes nothing of a batch with
bad lines unless told to skip them. An import reads at most `limit` bytes of
source, all its files together (64 MB unless --max-size says otherwise): a
source that holds more (or /dev/zero) is refused before it fills the memory.
"""
from __future__ import annotations

import datetime
import json
import os
from typing import Any, Iterator

from ..bounded import MEGABYTE



class BadLine(Exception):
    """A line (or element) of a source file that does not read."""

    def __init__(self, message: str, line: int | None = None) -> None:
        super().__init__(message)
        self.message = message
        self.line = line


class LeftOut(BadLine):
    """A line that reads but has nothing to import; reported, never refused."""


class Record:
    """One interval of another tracker, in that tracker's words.

    `title` is the title when the source names one; when it is None the first
    tag that names no plan value becomes the title (`title_from_tags`).
    `client` names the plan the tags are looked up in first; `fields` holds
    values the source puts in a field itself (role, subject, mode, impact,
    trackers), checked against the plans as typed ones are."""

    __slots__ = ("start", "end", "title", "tags", "note", "client", "fields", "title_from_tags",
                 "tags_in_note", "where")

    def __init__(self, start: datetime.datetime, end: datetime.datetime | None,
                 title: str | None = None, tags: list[str] | None = None,
                 note: str | None = None, client: str | None = None,
                 fields: dict[str, Any] | None = None, title_from_tags: bool = True,
                 tags_in_note: bool = True, where: tuple[str, int | None] = ("", None)) -> None:
        if start.tzinfo is None or (end is not None and end.tzinfo is None):
            raise ValueError("a record's times must carry their zone")
        self.start, self.end = start, end
        self.title, self.tags, self.note = title or None, list(tags or []), note or None
        self.client, self.fields = client or None, dict(fields or {})
        self.title_from_tags = title_from_tags
        self.tags_in_note = tags_in_note  # False where the tags stand in the title's text
        self.where = where


class Batch:
    """The records of one file, its lines that did not read, and its lines
    left out on purpose (`notes`: reported, but no reason to refuse the file)."""

    def __init__(self, label: str) -> None:
        self.label = label
        self.records: list[Record] = []
        self.bad: list[BadLine] = []
        self.notes: list[BadLine] = []

    def read(self, line: int | None, make, *args: Any) -> None:
        """Adds `make(*args)`'s record, or the line as a bad one."""
        try:
            record = make(*args)
        except BadLine as exc:
            found = self.notes if isinstance(exc, LeftOut) else self.bad
            found.append(BadLine(exc.message, exc.line if exc.line is not None else line))
            return
        except (ValueError, TypeError, KeyError, IndexError, AttributeError,
                OverflowError) as exc:
            self.bad.append(BadLine(_plain(exc), line))
            return
        if record is not None:
            record.where = (self.label, line)
            self.records.append(record)


def _plain(exc: BaseException) -> str:
    if isinstance(exc, KeyError):
        return f"missing {exc.args[0]!r}"
    return str(exc) or type(exc).__name__


def where_text(label: str, line: int | None) -> str:
    return f"{label}:{line}" if line is not None else label


# ---- reading files ----

DEFAULT_MAX_SIZE = 64  # megabytes, as --max-size's default in the command table


class Budget:
    """The bytes an import may still read; one per run of the command."""

    def __init__(self, megabytes: int = DEFAULT_MAX_SIZE) -> None:
        self.megabytes = megabytes
        self.left = megabytes * MEGABYTE


budget = Budget()


def limit_reading(megabytes: int) -> None:
    """Starts an import that reads at most `megabytes` of source."""
    global budget
    budget = Budget(megabytes)


def read_text(path: str | None) -> tuple[str, str]:
    """(label, text) of `path`, or of standard input for "-" or None; UserError
    past the import's budget, having read one byte more than it at most."""
    from ..bounded import TooLarge, read_at_most

    label = "<stdin>" if path in (None, "-") else str(path)
    try:
        raw = read_at_most(path, budget.left)
    except TooLarge:
        from ..cmd import UserError

        raise UserError(f"{label}: the import reads at most {budget.megabytes} MB of source "
                        f"(--max-size MB raises it); nothing was imported") from None
    budget.left -= len(raw)
    try:
        return label, raw.decode("utf-8")
    except UnicodeDecodeError as exc:
        from ..cmd import UserError

        line = raw.count(b"\n", 0, exc.start) + 1
        raise UserError(f"{label}:{line}: not UTF-8 text; nothing was imported") from None


def json_elements(text: str) -> Iterator[tuple[int, Any]]:
    """(line, value) of each element of a JSON array, in order; raises BadLine
    with the line of a syntax error."""
    decoder = json.JSONDecoder()
    at = _skip(text, 0)
    if not text.startswith("[", at):
        raise BadLine("not a JSON array", _line_of(text, at))
    at, line, counted = _skip(text, at + 1), 1, 0
    if text.startswith("]", at):
        return
    while True:
        line += text.count("\n", counted, at)
        counted = at
        try:
            value, end = decoder.raw_decode(text, at)
        except json.JSONDecodeError as exc:
            raise BadLine(f"not JSON: {exc.msg}", exc.lineno) from None
        except RecursionError:
            raise BadLine("not JSON this reader takes: nested too deeply", line) from None
        yield line, value
        at = _skip(text, end)
        if text.startswith("]", at):
            return
        if not text.startswith(",", at):
            raise BadLine("expected ',' or ']' between elements", _line_of(text, at))
        at = _skip(text, at + 1)


def _skip(text: str, at: int) -> int:
    while at < len(text) and text[at] in " \t\r\n":
        at += 1
    return at


def _line_of(text: str, at: int) -> int:
    return text.count("\n", 0, at) + 1


def tags_row(what: str, options: dict) -> tuple[str, str]:
    """The --dry-run line that says where a source's tags go, under --tags-as."""
    kept = options.get("tags_as") or "tracker"
    if kept == "tracker":
        return ("tags", f"{what}: every one kept as the session's tag, a tracker tags:TAG "
                        f"(report --by tag; --tags-as note: into the note)")
    if kept == "note":
        return ("tags", f"{what}: those that name no plan value go into the note")
    return ("tags", f"{what}: left out, but for those that name a plan value")


def existing(path: str, what: str) -> str:
    if not os.path.exists(path):
        raise FileNotFoundError(f"No {what} at {path}")
    return path


def utc(seconds: float) -> datetime.datetime:
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc)


def local(day: datetime.date, clock: datetime.time, zone: Any) -> datetime.datetime:
    """A wall-clock time of the ledger's zone; one the clocks skip does not read."""
    from quor_core.quor_core import _front

    from .. import recording

    try:
        moment, warnings = _front.wall_clock_on(day, clock.hour, clock.minute, clock.second,
                                                clock.microsecond, zone, f"{clock:%H:%M}", False)
    except ValueError as exc:
        raise BadLine(str(exc)) from None
    for line in warnings:
        recording.warn(line)
    return moment
