"""`quor sessions`: every session of a range of days, one row each, numbered
as `modify`, `delete`, `split`, `join` and `move` take them."""
from __future__ import annotations

from .. import front, ledger, recording, timefmt
from ..cmd import BadParameter
from ..output import Column

TYPE_CHECKING = False
if TYPE_CHECKING:
    import datetime
    from typing import Any

    from ..runtime import App


def parse_filters(texts: tuple[str, ...], logs: list[Any]
                  ) -> tuple[list[Any], list[list[int]] | None, list[str]]:
    """The filter texts as the front library reads them over `logs`: the
    module's Filters (bare plan values resolved as `start` reads them), for
    each log the positions of the sessions the client and tracker filters
    pass (None without any), and why a filter may find nothing."""
    try:
        return front.core().read_filters(logs, list(texts))
    except ValueError as exc:
        raise BadParameter(str(exc), param_hint="FILTER") from None


def matches(log: Any, session: Any, filters: list[Any]) -> bool:
    """Whether a closed session passes every filter, as the core's query decides."""
    if not filters:
        return True
    import quor_core
    from quor_core import models

    single = models.Log(log.date, log.timezone, [session])
    return bool(quor_core.query_sessions([single], filters, None, None))


def passes(log: Any, session: Any, filters: list[Any], now: datetime.datetime) -> bool:
    """Whether the session passes every filter; a running one is judged as if it
    ended now, since the core's query looks at closed sessions only."""
    if session.end is None and filters:
        import datetime

        end = max(now, session.start + datetime.timedelta(seconds=1))
        session = session.with_end(end)
    return matches(log, session, filters)


def listed(logs: list[Any], texts: tuple[str, ...], now: datetime.datetime
           ) -> list[tuple[Any, int, Any]]:
    """(log, row number, session) of each session that passes; the number is
    its place among all of its day's sessions, filtered or not."""
    filters, kept, notes = parse_filters(texts, logs)
    for note in notes:
        recording.warn(note)
    found = []
    for i, log in enumerate(logs):
        # The sessions the client and tracker filters pass, by identity: rows
        # are the same Session objects in their day's order.
        own = None if kept is None else {id(log.timeline[k]) for k in kept[i]}
        for number, session in enumerate(recording.rows(log), 1):
            if (own is None or id(session) in own) and passes(log, session, filters, now):
                found.append((log, number, session))
    return found


def sessions(app: App, filters: tuple[str, ...], start: str | None, end: str | None,
             period: str | None) -> None:
    ws = app.ws
    first, last = ledger.date_range(ws, start, end, period)
    if first is None and last is None:
        first, last = ledger.period_range(ws, "this week")
    logs = ledger.logs_between(ws, first, last)
    now = ws.now()
    found = listed(logs, filters, now)
    recording.warn_forgotten(ws, recording.forgotten(ws, logs=logs))
    if not found:
        app.out.line("No sessions in this range.")
        return
    used = [f for f in front.core().optional_fields()
            if any(getattr(s, f) for _, _, s in found)]
    rows = []
    for log, number, s in found:
        extra = [", ".join(s.trackers) if f == "trackers" else (getattr(s, f) or "") for f in used]
        rows.append([log.date.isoformat(), str(number), timefmt.clock(s.start),
                     recording.end_text(s, log.date),
                     timefmt.duration(timefmt.session_seconds(s, now)), s.title or "", *extra])
    total = sum(timefmt.session_seconds(s, now) for _, _, s in found)
    columns = [Column("day"), Column("n", "right"), Column("start"), Column("end"),
               Column("time", "right", "cyan"), Column("title", style="bold")] + [
        Column(f, qualified=f != "note") for f in used]
    footer = ["", "", "", "total", timefmt.duration(total), ""] + [""] * len(used)
    app.out.table(columns, rows, footer)
