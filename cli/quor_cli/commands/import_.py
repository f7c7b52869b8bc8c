"""`quor import`: another tracker's history into the ledger.

The source's files are read whole first. A file with a line that does not
read, or with an interval the checks of every change refuse, is not written
at all (unless --skip-bad), and is named with the line and the reason; the
other files are imported. Importing a history again adds only what is new,
and ends a session imported while it ran that has stopped since.
"""
from __future__ import annotations

import contextlib
import datetime
import importlib
import sys
from typing import Any, Iterator

from .. import importing, recording, timefmt
from ..cmd import IO, UsageError, UserError
from ..exits import kind
from ..importers import BadLine, Batch, where_text
from ..output import Column, echo
from ..runtime import App

PREVIEW = 20
PROGRESS_FROM = 500  # records: below that the import is done before a bar would show


def import_(app: App, source: str, path: str | None, dry_run: bool, skip_bad: bool,
            **given: Any) -> None:
    options = _options(app, source, given)
    batches = _read(source, path, options)
    importer, usable = _plan(app.ws, options, batches, skip_bad)
    _report(batches, importer)
    if dry_run:
        _show_plan(app, source, options, importer)
    else:
        _write(app, source, importer)
    left = [b.label for b in batches if b not in usable]
    if left:
        raise UserError(f"Not imported, for the lines above: {', '.join(left)}; fix them, "
                        f"or use --skip-bad to import the rest of each file")


def _reader(source: str) -> Any:
    """The importers' module of `source`, one of the sources the table lists."""
    return importlib.import_module(f"..importers.{source}", __package__)


def _refuse_others_options(source: str, given: dict[str, Any]) -> None:
    """An option that some sources' modules take (their OPTIONS) but not this one's."""
    from quor_core.quor_core import _front

    spec = _front.command("import")  # the table itself: `table` imports the commands
    sources = next(a["choices"] for a in spec["arguments"] if a["dest"] == "source")
    for name in (o["dest"] for o in spec["options"]):
        takers = sorted(s for s in sources if name in _reader(s).OPTIONS)
        if given.get(name) and takers and source not in takers:
            flag = "--" + name.replace("_", "-")
            raise UsageError(f"{flag} applies to {' and '.join(takers)} only")


def _options(app: App, source: str, given: dict[str, Any]) -> dict[str, Any]:
    _refuse_others_options(source, given)
    fields = {f: given[f] for f in recording.FIELDS if given.get(f)}
    if given.get("trackers"):
        fields["trackers"] = list(given["trackers"])
    day_start = None
    if given.get("day_start"):
        try:
            day_start = datetime.time.fromisoformat(given["day_start"])
        except ValueError:
            raise UsageError("--day-start takes a time like 09:00") from None
    return dict(given, fields=fields, day_start=day_start, zone=app.ws.timezone())


def _read(source: str, path: str | None, options: dict[str, Any]) -> list[Batch]:
    from .. import importers

    module = _reader(source)
    importers.limit_reading(options.get("max_size") or importers.DEFAULT_MAX_SIZE)
    try:
        return module.read(path, options)
    except OSError as exc:
        raise UserError(str(exc) if not exc.filename else
                        f"Cannot read {exc.filename}: {exc.strerror}", kind(exc) or IO) from None


def _plan(ws: Any, options: dict[str, Any], batches: list[Batch],
          skip_bad: bool) -> tuple[importing.Importer, list[Batch]]:
    """The import, and the batches it takes: without skip_bad, none with a bad
    line, and none with an interval refused (their refusals become bad lines)."""
    usable = batches if skip_bad else [b for b in batches if not b.bad]
    while True:
        importer = importing.Importer(ws, options)
        records = [r for b in usable for r in b.records]
        with progress(len(records), "Checking") as step:
            importer.add_all(records, step)
        refused = {where[0] for where, _ in importer.refused}
        if skip_bad or not refused:
            return importer, usable
        for batch in usable:
            batch.bad += [BadLine(why, where[1]) for where, why in importer.refused
                          if where[0] == batch.label]
        usable = [b for b in usable if b.label not in refused]


def _report(batches: list[Batch], importer: importing.Importer) -> None:
    """Every line left out, with its file and line, on standard error."""
    for batch in batches:
        for bad in sorted(batch.bad + batch.notes, key=lambda b: b.line or 0):
            echo(f"{where_text(batch.label, bad.line)}: {bad.message}", sys.stderr)
    for where, why in importer.too_short + importer.refused:
        echo(f"{where_text(*where)}: {why}", sys.stderr)
    if importer.rounded:
        echo(f"Note: {importer.rounded} intervals had times with seconds, rounded to the "
             f"nearest minute (the ledger keeps times to the minute)", sys.stderr)


@contextlib.contextmanager
def progress(total: int, what: str) -> Iterator[Any]:
    """A progress bar on a terminal for a long history; nothing otherwise."""
    if total < PROGRESS_FROM or not sys.stderr.isatty():
        yield None
        return
    from rich.console import Console
    from rich.progress import Progress

    with Progress(console=Console(stderr=True), transient=True) as bar:
        task = bar.add_task(what, total=total)
        yield lambda: bar.advance(task)


def _summary(importer: importing.Importer) -> str:
    ended = f"{importer.ended} ended since, " if importer.ended else ""
    return f"{importer.new} new, {ended}{importer.already} already in the ledger"


def _write(app: App, source: str, importer: importing.Importer) -> None:
    if importer.new or importer.ended:
        app.change(f"import {source}: {importer.new} sessions"
                   + (f", {importer.ended} ended" if importer.ended else ""))
        days = importing.write(app.ws, importer)
    else:
        days = 0
    app.out.line(f"Imported from {_reader(source).NAME}: {_summary(importer)}"
                 + (f" ({days} days written)" if days else ""), style="green")
    for where, why in importer.outside:
        echo(f"{where_text(*where)}: {why} (recorded with --force)", sys.stderr)


def _show_plan(app: App, source: str, options: dict[str, Any],
               importer: importing.Importer) -> None:
    module = _reader(source)
    out = app.out
    out.line(f"Mapping from {module.NAME} (change it with the options shown):", style="bold")
    rows = module.describe(options) + [
        ("fields", "a tag that names one plan value of the day fills that field "
                   "(--no-plan-tags: never)"),
        ("running", "an open interval runs in quor only while nothing runs there"),
        ("days", f"times keep their instant; the ledger's zone ({options['zone']}) decides the "
                 f"day; a session past midnight is split"),
        ("times", "rounded to the nearest minute, as the ledger keeps them"),
    ]
    width = max(len(name) for name, _ in rows)
    for name, what in rows:
        out.line(f"  {name:<{width}}  {what}")
    added = [(d, s) for d in sorted(importer.days)
             for _, s in sorted(importer.days[d].added, key=lambda pair: pair[0])]
    out.line(f"Would import: {_summary(importer)}"
             + (f", on {len({d for d, _ in added})} days" if added else ""), style="bold")
    if added:
        out.table([Column("Date"), Column("Time"), Column("Session"), Column("Note")],
                  [[d.isoformat(), f"{timefmt.clock(s.start)}-{recording.end_text(s, d)}",
                    recording.describe(s), s.note or ""] for d, s in added[:PREVIEW]])
        if len(added) > PREVIEW:
            out.line(f"... and {len(added) - PREVIEW} more sessions")
    for where, why in importer.outside:
        out.line(f"Outside the plans, recorded with --force: {where_text(*where)}: {why}")
