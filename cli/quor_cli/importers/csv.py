"""CSV time entries with a header line: Toggl Track's and Clockify's detailed
exports, quor's own CSV export, or any file whose columns --columns names.

Columns are found by their header, case-insensitively: start date, start
time, end date, end time (or start and end as one date and time), description
or title, project, client, task, tags, and quor's own role, subject, mode,
impact, trackers and note. Times without an offset are wall-clock times of the
ledger's zone. Dates are YYYY-MM-DD, or MM/DD/YYYY where --date-format does
not say otherwise (Clockify's default).

Mapping: the description is the title (the project when it is empty); the
project, when not the title, and the tags fill plan fields where they name a
plan value and are the session's tags (see `importing`); the client names the
plan the tags are looked up in first; a task goes into the note.
"""
from __future__ import annotations

import csv
import datetime
import io
from typing import Any

from ..cmd import BadParameter, UsageError
from . import Batch, BadLine, Record, existing, local, read_text, tags_row

NAME = "CSV"  # as messages name it
# Of the options only some sources take, those this one does.
OPTIONS = ("project_as", "columns", "date_format")

KNOWN = {
    "start date": "start_date", "start time": "start_time", "end date": "end_date",
    "end time": "end_time", "start": "start", "end": "end", "description": "title",
    "title": "title", "project": "project", "client": "client", "task": "task", "tags": "tags",
    "note": "note", "role": "role", "subject": "subject", "mode": "mode", "impact": "impact",
    "trackers": "trackers",
}
ROLES = sorted(set(KNOWN.values()))
FIELDS = ("role", "subject", "mode", "impact")


def read(path: str | None, options: dict) -> list[Batch]:
    if path is None:
        raise UsageError("Give the CSV file to import as PATH, or - for standard input.")
    label, text = read_text(path if path == "-" else existing(path, "CSV file"))
    return [read_csv(label, text.lstrip("\ufeff"), options)]


def describe(options: dict) -> list[tuple[str, str]]:
    return [("title", "the description, else the project"),
            ("note", "the task"),
            tags_row("the project when not the title, and the tags", options),
            ("plan", "the client names the plan the tags are looked up in")]


def columns_of(header: list[str], spec: str | None) -> dict[str, int]:
    """Role -> column index, from the header or from --columns ("start=Begin,title=What"
    by header name, or "start,end,title" by position)."""
    names = [h.strip().lower() for h in header]
    if not spec:
        return {KNOWN[n]: i for i, n in reversed(list(enumerate(names))) if n in KNOWN}
    found: dict[str, int] = {}
    for position, item in enumerate(part.strip() for part in spec.split(",")):
        role, _, name = item.partition("=")
        role = role.strip().lower()
        if role not in ROLES:
            raise BadParameter(f"unknown column role {role!r}: use {', '.join(ROLES)}",
                               param_hint="--columns")
        index = names.index(name.strip().lower()) if name and name.strip().lower() in names \
            else None if name else position
        if index is None or index >= len(names):
            raise BadParameter(f"the file has no column {name or position + 1!r}",
                               param_hint="--columns")
        found[role] = index
    return found


def read_csv(label: str, text: str, options: dict) -> Batch:
    batch = Batch(label)
    reader = csv.reader(io.StringIO(text, newline=""))
    try:
        header = next(reader)
    except (StopIteration, csv.Error):
        batch.bad.append(BadLine("no header line", 1))
        return batch
    roles = columns_of(header, options.get("columns"))
    if not ("start" in roles or "start_date" in roles) or not (
            "end" in roles or "end_date" in roles or "end_time" in roles):
        raise UsageError(f"{label}: the header does not say where the start and end are; "
                         f"name the columns with --columns, e.g. "
                         f"--columns \"start=Begin,end=Finish,title=What\"")
    line = reader.line_num + 1
    while True:
        try:
            row = next(reader)
        except StopIteration:
            break
        except csv.Error as exc:
            batch.bad.append(BadLine(f"not CSV: {exc}", line))
            break
        if any(cell.strip() for cell in row):
            batch.read(line, _record, row, roles, options)
        line = reader.line_num + 1
    return batch


def _record(row: list[str], roles: dict[str, int], options: dict) -> Record:
    def cell(role: str) -> str:
        index = roles.get(role)
        return row[index].strip() if index is not None and index < len(row) else ""

    zone = options["zone"]
    start = _moment(cell("start"), cell("start_date"), cell("start_time"), zone, options)
    end_date = cell("end_date") or (cell("start_date") if cell("end_time") else "")
    end = _moment(cell("end"), end_date, cell("end_time"), zone, options, optional=True)
    tags = [t.strip() for t in cell("tags").split(",") if t.strip()]
    project, title = cell("project"), cell("title")
    client = cell("client") or (project if options.get("project_as") == "client" else "")
    if project and project != client:
        if title:
            tags.insert(0, project)
        else:
            title = project
    note = "; ".join(x for x in (cell("note"), cell("task")) if x)
    fields: dict[str, Any] = {f: cell(f) for f in FIELDS if cell(f)}
    if cell("trackers"):
        fields["trackers"] = [t for t in cell("trackers").split(";") if t]
    return Record(start, end, title, tags, note, client=client, fields=fields,
                  title_from_tags=not title)


def _moment(whole: str, date: str, clock: str, zone: Any, options: dict,
            optional: bool = False) -> datetime.datetime | None:
    if whole:
        try:
            moment = datetime.datetime.fromisoformat(whole)
        except ValueError:
            raise BadLine(f"{whole!r} is not a date and time like 2024-01-15 09:00") from None
        return moment if moment.tzinfo else _local(moment, zone)
    if not date:
        if optional:
            return None
        raise BadLine("no start date")
    day = _date(date, options.get("date_format"))
    return _local(datetime.datetime.combine(day, _clock(clock)), zone)


def _date(text: str, fmt: str | None) -> datetime.date:
    formats = [fmt] if fmt else ["%Y-%m-%d", "%m/%d/%Y"]
    for f in formats:
        try:
            return datetime.datetime.strptime(text, f).date()
        except ValueError:
            continue
    raise BadLine(f"{text!r} is not a date like {datetime.date(2024, 1, 15).strftime(formats[0])}"
                  + ("" if fmt else " (or say how dates are written with --date-format)"))


def _clock(text: str) -> datetime.time:
    for f in ("%H:%M:%S", "%H:%M", "%I:%M:%S %p", "%I:%M %p", "%I:%M:%S%p", "%I:%M%p"):
        try:
            return datetime.datetime.strptime(text.upper(), f).time()
        except ValueError:
            continue
    raise BadLine(f"{text!r} is not a time of day like 09:30")


def _local(naive: datetime.datetime, zone: Any) -> datetime.datetime:
    return local(naive.date(), naive.time(), zone)
