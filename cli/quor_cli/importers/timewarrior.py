"""Timewarrior: its database's data/YYYY-MM.data files, or `timew export` JSON.

A data line is `inc START [- END] [# TAG ...] [# "ANNOTATION"]`, times in UTC
as 20240102T090000Z, a tag or annotation quoted when it holds a blank, a
quote or a hash. An interval without an end is the running one.

Mapping: the annotation, when there is one, is the title (or, with
annotation_as "note", goes into the note); without it the first tag that
names no plan value is. The tags are the session's tags (see `importing`).
"""
from __future__ import annotations

import datetime
import glob
import os
import re

from . import Batch, BadLine, Record, existing, json_elements, read_text, tags_row

NAME = "Timewarrior"  # as messages name it
OPTIONS = ("annotation_as",)  # of the options only some sources take, those this one does

DATA_FILE = re.compile(r"^\d{4}-\d{2}\.data$")


def database() -> str:
    return os.environ.get("TIMEWARRIORDB") or os.path.join(os.path.expanduser("~"), ".timewarrior")


def read(path: str | None, options: dict) -> list[Batch]:
    if path == "-":
        return [read_json(*read_text(path), options)]
    path = existing(path or database(), "Timewarrior database")
    if os.path.isdir(path):
        data = os.path.join(path, "data") if os.path.isdir(os.path.join(path, "data")) else path
        files = sorted(f for f in glob.glob(os.path.join(data, "*.data"))
                       if DATA_FILE.match(os.path.basename(f)))
        if not files:
            raise FileNotFoundError(f"No Timewarrior data files (YYYY-MM.data) in {data}")
        return [read_data(*read_text(f), options) for f in files]
    label, text = read_text(path)
    if text.lstrip().startswith("["):
        return [read_json(label, text, options)]
    return [read_data(label, text, options)]


def describe(options: dict) -> list[tuple[str, str]]:
    if options.get("annotation_as") == "note":
        return [("title", "the first tag that names no plan value"),
                ("note", "the annotation (--annotation-as title: the annotation is the title)"),
                tags_row("the tags", options)]
    return [("title", "the annotation, else the first tag that names no plan value "
                      "(--annotation-as note: the annotation goes into the note)"),
            tags_row("the tags", options)]


def read_json(label: str, text: str, options: dict) -> Batch:
    batch = Batch(label)
    try:
        for line, item in json_elements(text):
            batch.read(line, from_json, item, options)
    except BadLine as exc:
        batch.bad.append(exc)
    return batch


def from_json(item: dict, options: dict) -> Record:
    if not isinstance(item, dict):
        raise BadLine("an interval must be a JSON object")
    tags = item.get("tags", [])
    if not isinstance(tags, list) or not all(isinstance(t, str) for t in tags):
        raise BadLine("'tags' must be a list of texts")
    annotation = item.get("annotation")
    if annotation is not None and not isinstance(annotation, str):
        raise BadLine("'annotation' must be a text")
    end = stamp(item["end"]) if item.get("end") else None
    return record(stamp(item["start"]), end, tags, annotation, options)


def read_data(label: str, text: str, options: dict) -> Batch:
    batch = Batch(label)
    for number, line in enumerate(text.splitlines(), 1):
        if line.strip():
            batch.read(number, from_line, line, options)
    return batch


def from_line(line: str, options: dict) -> Record:
    words = tokens(line)
    if not words or words[0] != ("inc", False):
        raise BadLine("an interval line starts with 'inc'")
    at = 1
    start = stamp(_word(words, at, "a start time"))
    end, at = None, at + 1
    if at < len(words) and words[at] == ("-", False):
        end, at = stamp(_word(words, at + 1, "an end time after '-'")), at + 2
    tags, annotation = [], None
    if at < len(words):
        if words[at] != ("#", False):
            raise BadLine(f"unexpected {words[at][0]!r} after the times")
        at += 1
        while at < len(words) and words[at] != ("#", False):
            tags.append(words[at][0])
            at += 1
        if at < len(words):
            annotation = " ".join(w for w, _ in words[at + 1:])
    return record(start, end, tags, annotation, options)


def _word(words: list[tuple[str, bool]], at: int, what: str) -> str:
    if at >= len(words):
        raise BadLine(f"missing {what}")
    return words[at][0]


def tokens(line: str) -> list[tuple[str, bool]]:
    """The blank-separated words of a data line as (text, was quoted)."""
    out, at, n = [], 0, len(line)
    while at < n:
        if line[at] == " ":
            at += 1
        elif line[at] == '"':
            text, at = _quoted(line, at + 1)
            out.append((text, True))
        else:
            end = line.find(" ", at)
            end = n if end < 0 else end
            out.append((line[at:end], False))
            at = end
    return out


def _quoted(line: str, at: int) -> tuple[str, int]:
    chars = []
    while at < len(line):
        c = line[at]
        if c == "\\" and at + 1 < len(line):
            chars.append(line[at + 1])
            at += 2
        elif c == '"':
            return "".join(chars), at + 1
        else:
            chars.append(c)
            at += 1
    raise BadLine("a quoted text is not closed")


def stamp(text: str) -> datetime.datetime:
    # By hand: strptime costs several times more, over ten years of intervals.
    if isinstance(text, str) and len(text) == 16 and text[8] == "T" and text[15] == "Z" \
            and text[:8].isdigit() and text[9:15].isdigit():
        try:
            return datetime.datetime(int(text[:4]), int(text[4:6]), int(text[6:8]),
                                     int(text[9:11]), int(text[11:13]), int(text[13:15]),
                                     tzinfo=datetime.timezone.utc)
        except ValueError:
            pass
    raise BadLine(f"{text!r} is not a time like 20240102T090000Z")


def record(start: datetime.datetime, end: datetime.datetime | None, tags: list[str],
           annotation: str | None, options: dict) -> Record:
    if options.get("annotation_as") == "note" or not annotation:
        return Record(start, end, None, tags, note=annotation)
    return Record(start, end, annotation, tags, title_from_tags=False)
