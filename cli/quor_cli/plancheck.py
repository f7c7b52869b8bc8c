"""What `quor check` reports about plan files.

Each file is read by the core, as every command reads it, so that a file
`check` passes is one `start` and `track` take; the core names the key and
line of a wrong type or a bad date. A file that reads is then checked for
the slips that only show later: a `source` other than the one its name
gives (its plan then stands in for that other source's), a `valid_from`
other than its name's date, session hints whose values the day's
vocabulary lacks (refused only when a session is started from the hint),
and two files of one source starting on the same day (only one is used).
"""
from __future__ import annotations

import datetime
import re
from typing import Any, Iterator

from . import front, tomlread, vocab

# The core's rule for plan file names: "<source>.<YYYYMMDD>.toml".
PLAN_NAME = re.compile(r"^(?P<source>.+?)\.(?P<date>\d{8})\.toml$")
HINT_FIELDS = ("role", "subject", "mode", "impact")


def name_parts(name: str) -> tuple[str, datetime.date] | None:
    found = PLAN_NAME.match(name)
    if found is None:
        return None
    try:
        return found["source"], datetime.datetime.strptime(found["date"], "%Y%m%d").date()
    except ValueError:
        return None


def toml_of(path: Any) -> tuple[dict[str, Any] | None, str | None]:
    """The file's TOML, or why it does not read."""
    try:
        text = path.read_bytes().decode("utf-8")
    except (OSError, UnicodeDecodeError) as exc:
        return None, f"does not read: {exc}"
    try:
        return tomlread.loads(text), None
    except ValueError as exc:
        return None, f"does not read: {exc}"


def unreadable(ws: Any, dates: set[datetime.date]) -> dict[str, str]:
    """Path to the core's reason for each plan file that does not read. Every
    file is the newest of its name's source on its own date, so reading the
    plans of each file's date reads each file once at least."""
    plans = ws.plans
    plans.set_skip_unreadable(True)
    for date in sorted(dates):
        plans.get_plans(date)
    return dict(plans.take_skipped_files())


def hint_misses(hints: Any, known: dict[str, list[str]], date: datetime.date) -> Iterator[str]:
    """Hint values that a session started from the hint on `date` would be refused."""
    if not isinstance(hints, list):
        return
    for number, hint in enumerate(hints, 1):
        if not isinstance(hint, dict):
            continue
        given = [(f, hint.get(f)) for f in HINT_FIELDS]
        given += [("tracker", t) for t in hint.get("trackers") or []]
        for field, value in given:
            if not isinstance(value, str) or front.core().value_candidates(value, known[field]):
                continue
            yield (f"hints[{number}] '{hint.get('title')}': {field} '{value}' is not in the "
                   f"plans of {date}, so a session started from it is refused."
                   + front.core().did_you_mean(value, known[field]))


def content_misses(name_source: str, name_date: datetime.date,
                   data: dict[str, Any]) -> Iterator[str]:
    source, valid_from = data.get("source"), data.get("valid_from")
    if source != name_source:
        yield (f"source = '{source}' is not the file's name source '{name_source}': its plan "
               f"stands in for {source}'s plans")
    if valid_from != name_date.isoformat():
        yield (f"valid_from = '{valid_from}' is not the file's date {name_date}: the source has "
               f"no plan from {name_date} until then")


def plan_findings(ws: Any, base: Any) -> Iterator[tuple[str, str]]:
    """(file, what) for every plan file that does not read or holds a slip."""
    directory = base / "plans"
    paths = sorted(directory.glob("*.toml")) if directory.is_dir() else []
    named = {p: name_parts(p.name) for p in paths}
    for path, parts in named.items():
        if parts is None:
            yield (f"plans/{path.name}", "is not named <source>.<YYYYMMDD>.toml: it is never read")
            problem = toml_of(path)[1]
            if problem is not None:
                yield f"plans/{path.name}", problem
    broken = unreadable(ws, {parts[1] for parts in named.values() if parts})
    starts: dict[tuple[str, str], str] = {}
    for path, parts in named.items():
        if parts is None:
            continue
        name = f"plans/{path.name}"
        if str(path) in broken:
            yield name, f"does not read: {broken[str(path)]}"
            continue
        data, problem = toml_of(path)
        if data is None:
            yield name, str(problem)
            continue
        for what in content_misses(*parts, data):
            yield name, what
        start = (str(data.get("source")), str(data.get("valid_from")))
        if start in starts:
            yield (name, f"starts on {start[1]} like {starts[start]}, both of source "
                         f"'{start[0]}': only one of them is used")
        starts.setdefault(start, name)
        # The first day the file's plan is in force (a file that reads has a valid date).
        day = max(parts[1], datetime.date.fromisoformat(start[1]))
        for what in hint_misses(data.get("hints"), vocab.start_values(ws, day), day):
            yield name, what
    ws.plans.take_skipped_files()  # each is a finding above, not a warning besides
