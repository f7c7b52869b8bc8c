"""`quor report`: time totals grouped by one field."""
from __future__ import annotations

from .. import ledger, recording, timefmt, vocab
from ..cmd import BadParameter, Choice, argument, command, option, pass_app
from ..output import Column, bar

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any, Sequence

    from ..runtime import App

BY_CHOICES = ["title", "role", "subject", "mode", "impact", "tracker", "day", "week", "month"]
PERIODS = ("day", "week", "month")


def parse_filters(texts: Sequence[str]) -> list[Any]:
    import quor_core

    filters = []
    for text in texts:
        try:
            filters.append(quor_core.Filter.parse(text))
        except ValueError as exc:
            raise BadParameter(str(exc), param_hint="FILTER") from None
    return filters


def resolve_filters(filters: list[Any], logs: list[Any]) -> list[Any]:
    """Filters whose bare plan values ("role=engineer") name the one value of
    the range they stand for ("acme:engineer"), as `start` reads them."""
    import quor_core

    resolved = []
    for item in filters:
        field, operator, value = item.field(), item.operator(), item.value()
        if field in ("role", "subject", "mode", "impact") and operator != "~" and ":" not in value:
            used = {getattr(s, field) for log in logs for s in log.timeline} - {None}
            try:
                value = vocab.resolve_filter(field, value, used)
            except vocab.UnknownValue as miss:
                raise BadParameter(str(miss), param_hint="FILTER") from None
            item = quor_core.Filter.parse(f"{field}{operator}{value}")
        resolved.append(item)
    return resolved


def matches(log: Any, session: Any, filters: list[Any]) -> bool:
    """Whether a closed session passes every filter, as the core's query decides."""
    import quor_core
    from quor_core import models

    if not filters:
        return True
    single = models.Log(log.date, log.timezone, [session])
    return bool(quor_core.query_sessions([single], filters, None, None))


def by_tracker(logs: list[Any], filters: list[Any]) -> tuple[dict[str | None, int], int]:
    """Seconds per tracker; a session booked on two trackers counts for both."""
    groups: dict[str | None, int] = {}
    total = 0
    for log in logs:
        for session in log.timeline:
            if session.end is None or not matches(log, session, filters):
                continue
            seconds = int(timefmt.session_seconds(session))
            total += seconds
            for tracker in dict.fromkeys(session.trackers or [None]):
                groups[tracker] = groups.get(tracker, 0) + seconds
    return groups, total


def period_key(date: Any, by: str) -> str:
    """The label of the day, ISO week or month that holds `date`."""
    if by == "week":
        year, week, _ = date.isocalendar()
        return f"{year}-W{week:02d}"
    return date.isoformat() if by == "day" else f"{date:%Y-%m}"


def by_period(logs: list[Any], filters: list[Any], by: str) -> tuple[dict[str | None, int], int]:
    """Seconds of closed sessions per day, week or month of their log."""
    groups: dict[str | None, int] = {}
    for log in logs:
        seconds = sum(int(timefmt.session_seconds(s)) for s in log.timeline
                      if s.end is not None and matches(log, s, filters))
        if seconds:
            key = period_key(log.date, by)
            groups[key] = groups.get(key, 0) + seconds
    return groups, sum(groups.values())


def by_field(logs: list[Any], filters: list[Any], field: str, first, last
             ) -> tuple[dict[str | None, int], int]:
    """Seconds per value of `field` through the core's query; sessions without
    a value make the None group."""
    import quor_core

    grouped = quor_core.query_sessions(logs, [*filters, quor_core.Filter.parse(f"{field}~")],
                                       first, last)
    total = sum(quor_core.query_sessions(logs, filters, first, last).values())
    groups: dict[str | None, int] = {}
    for key, seconds in grouped.items():
        groups[key[-1]] = groups.get(key[-1], 0) + seconds
    rest = total - sum(groups.values())
    if rest > 0:
        groups[None] = rest
    return groups, total


def ordered(groups: dict[str | None, int], by: str = "") -> list[tuple[str | None, int]]:
    """Largest first; days, weeks and months in time order."""
    if by in PERIODS:
        return sorted(groups.items(), key=lambda item: item[0] or "")
    return sorted(groups.items(), key=lambda item: (-item[1], item[0] is None, item[0] or ""))


def render_table(app: App, by: str, groups, total: int) -> None:
    terminal = app.out.terminal
    columns = [Column(by, style="bold", qualified=by not in ("title", *PERIODS)),
               Column("time", "right", "cyan"), Column("share", "right")]
    if terminal:
        columns.append(Column("", style="green"))
    largest = max(groups.values(), default=0)
    rows = []
    for value, seconds in ordered(groups, by):
        share = f"{100 * seconds / total:.0f}%" if total else ""
        row = [value if value is not None else f"(no {by})", timefmt.duration(seconds), share]
        if terminal:
            row.append(bar(seconds / largest if largest else 0))
        rows.append(row)
    footer = ["total", timefmt.duration(total), ""] + ([""] if terminal else [])
    app.out.table(columns, rows, footer)


def render_csv(by: str, groups) -> str:
    import csv
    import io

    buffer = io.StringIO()
    writer = csv.writer(buffer, lineterminator="\n")
    writer.writerow([by, "seconds", "time"])
    for value, seconds in ordered(groups, by):
        writer.writerow([value or "", seconds, timefmt.duration(seconds)])
    return buffer.getvalue()


def render_json(by: str, groups, total: int, first, last, filters: Sequence[str]) -> str:
    import json

    document = {
        "from": first.isoformat() if first else None,
        "to": last.isoformat() if last else None,
        "by": by,
        "filters": list(filters),
        "total_seconds": total,
        "groups": [{by: value, "seconds": seconds} for value, seconds in ordered(groups, by)],
    }
    return json.dumps(document, indent=2, ensure_ascii=False) + "\n"


@command()
@argument("filters", nargs=-1, metavar="[FILTER]...")
@ledger.range_options(default="every log")
@option("--by", type=Choice(BY_CHOICES), default="title", show_default=True,
              help="The field to group by.")
@option("--format", "fmt", type=Choice(["table", "csv", "json"]), default="table",
              show_default=True)
@pass_app
def report(app: App, filters: tuple[str, ...], start: str | None, end: str | None,
           period: str | None, by: str, fmt: str) -> None:
    """Total the time of closed sessions, grouped by one field.

    A FILTER is FIELD=VALUE, FIELD!=VALUE or FIELD~TEXT (contains, any case)
    on title, role, impact, mode, subject or note; all of them must hold.
    --by day, week or month gives the totals of each in time order.

    \b
    Example:
      quor report --from "last monday" --by role subject~report
      quor report --period "last month" --by week
    """
    ws = app.ws
    parsed = parse_filters(filters)
    first, last = ledger.date_range(ws, start, end, period)
    logs = ledger.logs_between(ws, first, last)
    parsed = resolve_filters(parsed, logs)
    if by in PERIODS:
        groups, total = by_period(logs, parsed, by)
    elif by == "tracker":
        groups, total = by_tracker(logs, parsed)
    else:
        groups, total = by_field(logs, parsed, by, first, last)
    if fmt == "csv":
        app.out.raw(render_csv(by, groups))
    elif fmt == "json":
        app.out.raw(render_json(by, groups, total, first, last, filters))
    elif not groups:
        app.out.line("No recorded time in this range.")
    else:
        render_table(app, by, groups, total)
    left_out(ws, logs)


def left_out(ws: Any, logs: list[Any]) -> None:
    """Names the sessions still open in the range, whose time no total holds."""
    # is_closed answers without building the day's sessions in Python.
    open_logs = [log for log in logs if not log.is_closed()]
    open_count = sum(1 for log in open_logs for s in log.timeline if s.end is None)
    if open_count:
        plural = "session" if open_count == 1 else "sessions"
        recording.warn(f"{open_count} open {plural} left out: only closed time is counted")
    recording.warn_forgotten(ws, recording.forgotten(ws, logs=open_logs))

