"""Watson: its frames file (and the state file of a running frame), or the
JSON of `watson log --json`.

A frame is [start, stop, project, id, tags, updated_at] with Unix times; the
state file holds the running frame as {"project", "start", "tags"}. A log
entry is {"project", "start", "stop", "tags"} with ISO 8601 times.

Mapping: the project is the title and the tags are the session's tags (a
tag that names a plan value also fills that field); with project_as "client"
the project names the plan the tags are looked up in, and the first other tag
is the title.
"""
from __future__ import annotations

import datetime
import json
import os

from . import Batch, BadLine, Record, existing, json_elements, read_text, tags_row, utc

NAME = "Watson"  # as messages name it
OPTIONS = ("project_as",)  # of the options only some sources take, those this one does


def directory() -> str:
    return os.environ.get("WATSON_DIR") or os.path.join(os.path.expanduser("~"), ".config",
                                                        "watson")


def read(path: str | None, options: dict) -> list[Batch]:
    if path != "-":
        path = existing(path or directory(), "Watson frames file")
    if path != "-" and os.path.isdir(path):
        frames, state = os.path.join(path, "frames"), os.path.join(path, "state")
        batches = []
        if os.path.exists(frames) or not os.path.exists(state):  # Watson's first frame runs
            batches.append(read_file(*read_text(existing(frames, "Watson frames file")), options))
        if os.path.exists(state):
            batches.append(read_state(*read_text(state), options))
        return batches
    return [read_file(*read_text(path), options)]


def describe(options: dict) -> list[tuple[str, str]]:
    if options.get("project_as") == "client":
        return [("title", "the first tag that names no plan value"),
                ("plan", "the project names the plan the tags are looked up in "
                         "(--project-as title: the project is the title)"),
                tags_row("the tags", options)]
    return [("title", "the project (--project-as client: the project names the plan)"),
            tags_row("the tags", options)]


def read_file(label: str, text: str, options: dict) -> Batch:
    batch = Batch(label)
    try:
        for line, item in json_elements(text):
            make = from_frame if isinstance(item, list) else from_log_entry
            batch.read(line, make, item, options)
    except BadLine as exc:
        batch.bad.append(exc)
    return batch


def read_state(label: str, text: str, options: dict) -> Batch:
    batch = Batch(label)
    try:
        state = json.loads(text) if text.strip() else {}
    except json.JSONDecodeError as exc:
        batch.bad.append(BadLine(f"not JSON: {exc.msg}", exc.lineno))
        return batch
    if state:  # {} when nothing runs
        batch.read(1, lambda: record(_seconds(state.get("start")), None, state.get("project"),
                                     state.get("tags", []), options))
    return batch


def from_frame(frame: list, options: dict) -> Record:
    if len(frame) < 3:
        raise BadLine("a frame is [start, stop, project, id, tags, updated_at]")
    tags = frame[4] if len(frame) > 4 else []
    return record(_seconds(frame[0]), _seconds(frame[1]), frame[2], tags, options)


def from_log_entry(entry: dict, options: dict) -> Record:
    if not isinstance(entry, dict):
        raise BadLine("an entry must be a JSON object or a frame list")
    stop = entry.get("stop")
    return record(_iso(entry.get("start")), _iso(stop) if stop else None,
                  entry.get("project"), entry.get("tags", []), options)


def record(start: datetime.datetime, end: datetime.datetime | None, project: object,
           tags: object, options: dict) -> Record:
    if not isinstance(project, str) or not project:
        raise BadLine("a frame needs a project name")
    if not isinstance(tags, list) or not all(isinstance(t, str) for t in tags):
        raise BadLine("tags must be a list of texts")
    if options.get("project_as") == "client":
        return Record(start, end, None, tags, client=project)
    return Record(start, end, project, tags, title_from_tags=False)


def _seconds(value: object) -> datetime.datetime:
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise BadLine(f"{value!r} is not a Unix time")
    try:
        return utc(value)
    except (OverflowError, OSError, ValueError):
        raise BadLine(f"{value!r} is out of range for a time") from None


def _iso(value: object) -> datetime.datetime:
    try:
        moment = datetime.datetime.fromisoformat(value)  # type: ignore[arg-type]
    except (TypeError, ValueError):
        raise BadLine(f"{value!r} is not an ISO 8601 time") from None
    if moment.tzinfo is None:
        raise BadLine(f"{value!r} has no UTC offset")
    return moment
