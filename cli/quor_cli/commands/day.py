"""`quor day`: one day's timeline."""
from __future__ import annotations

import datetime

from .. import front, ledger, recording, slips, timefmt
from ..output import Column

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any

    from ..runtime import App

OPTIONAL = ("role", "subject", "mode", "impact", "trackers", "note")
SLOT_MINUTES = 15


def hour_bar(sessions: list[Any], now: datetime.datetime) -> list[str]:
    """Two lines: hour marks, then one cell per quarter hour, filled when worked."""
    spans = [(s.start.timestamp(), (s.end or now).timestamp()) for s in sessions]
    first_start = min(sessions, key=lambda s: s.start).start
    midnight = first_start.replace(hour=0, minute=0, second=0, microsecond=0).timestamp()
    first = int(min(a for a, _ in spans) - midnight) // 3600
    last = min(24, -int(-(max(b for _, b in spans) - midnight) // 3600))
    last = max(last, first + 1)
    marks, cells = "", ""
    for hour in range(first, last):
        marks += f"{hour:02d}".ljust(60 // SLOT_MINUTES)
        for quarter in range(0, 60, SLOT_MINUTES):
            a = midnight + hour * 3600 + quarter * 60
            b = a + SLOT_MINUTES * 60
            covered = sum(max(0.0, min(b, e) - max(a, s)) for s, e in spans)
            cells += "█" if covered >= SLOT_MINUTES * 30 else ("▄" if covered > 0 else "·")
    return [marks.rstrip(), cells]


def rows_of(log: Any, now: datetime.datetime | None) -> tuple[list[str], list[list[str]]]:
    """The columns that any session fills, and one row per session; a session
    that overlaps others names their starts under "overlaps"."""
    sessions = sorted(log.timeline, key=lambda s: s.start)
    overlapping: dict[int, list[Any]] = {}
    for i, j in front.core().overlap_pairs(sessions, now):
        overlapping.setdefault(i, []).append(sessions[j])
        overlapping.setdefault(j, []).append(sessions[i])
    used = [f for f in OPTIONAL if any(getattr(s, f) for s in sessions)]
    used += ["overlaps"] if overlapping else []
    rows = []
    for s in sessions:
        end = recording.end_text(s, log.date) if s.end or now else "open"
        extra = [cell(s, f, overlapping.get(len(rows), [])) for f in used]
        # The number modify, delete, split, join and move take.
        rows.append([str(len(rows) + 1), timefmt.clock(s.start), end,
                     timefmt.duration(timefmt.session_seconds(s, now)), s.title or "", *extra])
    return used, rows


def cell(session: Any, field: str, overlapping: list[Any]) -> str:
    if field == "trackers":
        return ", ".join(session.trackers)
    if field == "overlaps":
        return ", ".join(timefmt.clock(o.start) for o in overlapping)
    return getattr(session, field) or ""


def day(app: App, when: str | None) -> None:
    ws = app.ws
    date = ledger.parse_date(ws, when, "WHEN")
    log = ws.logs.get_log(date)
    recording.warn_forgotten(ws)
    slips.warn_long_running(ws)
    now = ws.now() if date == ws.today() else None
    title = f"{date:%A %Y-%m-%d}"
    if not log.timeline:
        app.out.line(f"{title}: no sessions.")
        return
    used, rows = rows_of(log, now)
    total = sum(timefmt.session_seconds(s, now) for s in log.timeline)
    columns = [Column("#", "right", "dim"), Column("start"), Column("end"),
               Column("time", "right", "cyan"),
               Column("title", style="bold")] + [
        Column(f, qualified=f not in ("note", "overlaps"),
               style="red" if f == "overlaps" else None) for f in used]
    footer = ["", "", "total", timefmt.duration(total), ""] + [""] * len(used)
    if app.out.terminal:
        app.out.line(title, style="bold")
        for line in hour_bar(log.timeline, now or log.timeline[-1].start):
            app.out.line(line, style="cyan")
        app.out.table(columns, rows, footer)
    else:
        app.out.table(columns, rows, footer, title=title)
    said = front.core().overlap_summary(log.timeline, now)
    if said:
        recording.warn(f"{date}: {said}")

