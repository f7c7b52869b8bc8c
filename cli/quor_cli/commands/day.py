"""`quor day`: one day's timeline, as the front library lays it out: rows
numbered as the corrections take them; off a terminal the front's own lines
(the native `quor` prints the same), on a terminal a bar of the day's hours
and rich's table."""
from __future__ import annotations

from .. import front, ledger, recording, slips
from ..output import Column

TYPE_CHECKING = False
if TYPE_CHECKING:
    from ..runtime import App


def day(app: App, when: str | None) -> None:
    ws = app.ws
    date = ledger.parse_date(ws, when, "WHEN")
    if not app.out.terminal:  # the lines the native `quor` prints
        front.done(app, front.core().day(ws, date))
        return
    log = ws.logs.get_log(date)
    recording.warn_forgotten(ws)
    slips.warn_long_running(ws)
    shown = front.core().day_table(log, ws.now() if date == ws.today() else None)
    title, used = shown["title"], shown["fields"]
    if not shown["rows"]:
        app.out.line(f"{title}: no sessions.")
        return
    columns = [Column("n", "right", "dim"), Column("start"), Column("end"),
               Column("time", "right", "cyan"), Column("title", style="bold")] + [
        Column(f, qualified=f not in ("note", "overlaps", "unconfirmed"),
               style="red" if f in ("overlaps", "unconfirmed") else None) for f in used]
    footer = ["", "", "total", shown["total"], ""] + [""] * len(used)
    app.out.line(title, style="bold")
    for line in shown["bar"]:
        app.out.line(line, style="cyan")
    app.out.table(columns, shown["rows"], footer)
    if shown["overlap_warning"]:
        recording.warn(shown["overlap_warning"])
    for line in shown["unconfirmed"]:
        recording.warn(line)
