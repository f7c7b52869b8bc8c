"""klog: plain-text .klg files of records, one per day.

    2024-01-15 (8h!)
    Record summary, may hold #tags
        8:30 - 12:00 Entry summary #tag
            continued on a deeper indented line
        <23:30 - 0:30> a range from the day before into the next
        1h30m a duration without times
        -45m a negative duration (a break)
        14:00 - ? an open range

A record starts with a date (YYYY-MM-DD or YYYY/MM/DD, optionally followed by
a should-total in parentheses); unindented lines after it are its summary;
indented lines are entries, a deeper indented line continues the entry above.
Times are wall-clock times of the ledger's zone, in 24-hour or am/pm form.

Mapping: the entry's summary is the title (its first line; the record's
summary when the entry has none), further lines go into the note; the tags of
the entry and of its record fill plan fields where they name a plan value.
Durations have no time of day: they are laid end to end from the end of the
record's last range, or from the day start (09:00) on a day without ranges.
A negative duration has no session and is left out with a notice.
"""
from __future__ import annotations

import datetime
import glob
import os
import re
from typing import Any

from . import Batch, BadLine, LeftOut, Record, existing, local, read_text

NAME = "klog"  # as messages name it
OPTIONS = ("day_start",)  # of the options only some sources take, those this one does

DATE = re.compile(r"^(\d{4})[-/](\d{2})[-/](\d{2})(?:\s+\((?:[^()]*)\))?\s*$")
TIME = r"(<?)(\d{1,2}):(\d{2})\s?(am|pm)?(>?)"
RANGE = re.compile(rf"^{TIME}\s*-\s*(?:{TIME}|(\?+))(?:\s+|$)(.*)$", re.IGNORECASE)
DURATION = re.compile(r"^([-+]?)(?=\d+[hm])(?:(\d+)h)?(?:(\d+)m)?(?:\s+|$)(.*)$")
TAG = re.compile(r"#([\w-]+)(?:=(?:\"[^\"]*\"|'[^']*'|[\w-]*))?")


def read(path: str | None, options: dict) -> list[Batch]:
    if path in (None, "-"):
        return [read_klog(*read_text(path), options)]
    path = existing(path, "klog file")
    if os.path.isdir(path):
        files = sorted(glob.glob(os.path.join(path, "**", "*.klg"), recursive=True))
        if not files:
            raise FileNotFoundError(f"No .klg files in {path}")
        return [read_klog(*read_text(f), options) for f in files]
    return [read_klog(*read_text(path), options)]


def describe(options: dict) -> list[tuple[str, str]]:
    start = options.get("day_start") or datetime.time(9)
    return [("title", "the entry's summary, else the record's summary"),
            ("note", "the entry's further summary lines"),
            ("durations", f"laid end to end after the record's last range, else from "
                          f"{start:%H:%M} (--day-start)")]


def tags_of(text: str) -> list[str]:
    return [m.group(1) for m in TAG.finditer(text)]


def read_klog(label: str, text: str, options: dict) -> Batch:
    batch = Batch(label)
    record_lines: list[tuple[int, str]] = []
    for number, line in enumerate(text.splitlines(), 1):
        if line.strip():
            record_lines.append((number, line.rstrip()))
        elif record_lines:
            _record(batch, record_lines, options)
            record_lines = []
    if record_lines:
        _record(batch, record_lines, options)
    return batch


def _record(batch: Batch, lines: list[tuple[int, str]], options: dict) -> None:
    number, head = lines[0]
    found = DATE.match(head)
    if not found:
        batch.bad.append(BadLine("a record starts with a date like 2024-01-15", number))
        return
    try:
        day = datetime.date(*map(int, found.groups()))
    except ValueError:
        batch.bad.append(BadLine(f"{head.split()[0]!r} is not a date", number))
        return
    summary, entries = [], []
    for number, line in lines[1:]:
        if not line[0].isspace():
            if entries:
                batch.bad.append(BadLine("a summary line after the entries must be indented",
                                         number))
                return
            summary.append(line.strip())
        elif entries and _indent(line) > entries[-1][2]:
            entries[-1][1].append(line.strip())
        else:
            entries.append((number, [line.strip()], _indent(line)))
    day_tags = tags_of(" ".join(summary))
    # Durations go on from the last end of a range on the record's own day.
    cursor: list[Any] = [None]
    ranges = [e for e in entries if not DURATION.match(e[1][0])]
    durations = [e for e in entries if DURATION.match(e[1][0])]
    for number, text, _ in ranges + durations:
        batch.read(number, _entry, day, text, summary, day_tags, cursor, options)


def _indent(line: str) -> int:
    return len(line) - len(line.lstrip()) + line[:len(line) - len(line.lstrip())].count("\t") * 3


def _entry(day: datetime.date, text: list[str], summary: list[str], day_tags: list[str],
           cursor: list[Any], options: dict) -> Record:
    zone = options["zone"]
    found, timed = RANGE.match(text[0]), DURATION.match(text[0])
    if found:
        g = found.groups()
        start = _moment(day, g[0:5], zone)
        end = None if g[10] else _moment(day, g[5:10], zone)
        if end is not None and end.date() == day and (cursor[0] is None or end > cursor[0]):
            cursor[0] = end
        rest = g[11]
    elif timed:
        sign, hours, minutes, rest = timed.groups()
        minutes = int(hours or 0) * 60 + int(minutes or 0)
        if minutes > 24 * 60:
            raise BadLine(f"the duration {text[0].split()[0]} is longer than a day")
        length = datetime.timedelta(minutes=minutes)
        if sign == "-":
            raise LeftOut(f"the negative duration {text[0].split()[0]} has no session: "
                          f"left out")
        if cursor[0] is None:
            cursor[0] = local(day, options.get("day_start") or datetime.time(9), zone)
        start, end = cursor[0], cursor[0] + length
        cursor[0] = end
    else:
        raise BadLine("an entry starts with a time range (9:00 - 10:30) or a duration (1h30m)")
    lines = [rest.strip(), *text[1:]] if rest.strip() else list(text[1:])
    title = lines[0] if lines else (summary[0] if summary else None)
    note = "\n".join(lines[1:]) or None
    tags = list(dict.fromkeys(tags_of(" ".join(lines)) + day_tags))
    return Record(start, end, title, tags, note, title_from_tags=title is None,
                  tags_in_note=False)


def _moment(day: datetime.date, parts: tuple, zone: Any) -> datetime.datetime:
    before, hour, minute, half, after = parts
    hour, minute = int(hour), int(minute)
    if half:
        if not 1 <= hour <= 12:
            raise BadLine(f"{hour}:{minute:02d}{half} is not a time")
        hour = hour % 12 + (12 if half.lower() == "pm" else 0)
    if hour > 23 or minute > 59:
        raise BadLine(f"{hour}:{minute:02d} is not a time of day")
    shift = -1 if before else 1 if after else 0
    return local(day + datetime.timedelta(days=shift), datetime.time(hour, minute), zone)
